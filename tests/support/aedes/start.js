// Runs aedes on 127.0.0.1:PORT (the first argument) and prints
// "listening PORT" once it accepts connections. Ends on SIGTERM.
'use strict'
const net = require('net')
const aedes = require('aedes')()

const port = Number(process.argv[2])
if (!Number.isInteger(port) || port < 1 || port > 65535) {
  console.error('usage: node start.js PORT')
  process.exit(2)
}
const server = net.createServer(aedes.handle)
server.on('error', (err) => {
  console.error(err.message)
  process.exit(1)
})
server.listen(port, '127.0.0.1', () => console.log('listening ' + port))
process.on('SIGTERM', () => aedes.close(() => server.close(() => process.exit(0))))
