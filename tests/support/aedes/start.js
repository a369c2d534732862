// Runs aedes on 127.0.0.1:PORT (MQTT over TCP), with MQTT over WebSocket
// beside it if asked (see websocket.js), and prints "listening PORT" once
// every listener accepts connections. Ends on SIGTERM.
//
//   node start.js PORT [WebSocket options]
'use strict'
const net = require('net')
const { parseArgs } = require('util')
const websocket = require('./websocket')

function usage (message) {
  if (message) console.error(message)
  console.error('usage: node start.js PORT ' + websocket.usage)
  process.exit(2)
}

let args
try {
  args = parseArgs({ allowPositionals: true, options: websocket.options })
} catch (err) {
  usage(err.message)
}
const { values: opts, positionals } = args
if (positionals.length !== 1 || !websocket.isPort(positionals[0])) usage()
const problem = websocket.check(opts)
if (problem) usage(problem)
const port = Number(positionals[0])

const aedes = require('aedes')()
const tcp = net.createServer(aedes.handle)
tcp.on('error', (err) => {
  console.error(err.message)
  process.exit(1)
})
// The TCP listener opens last, so that an accepting PORT means every
// listener is ready.
websocket.serve(opts, aedes.handle).then((closeWebSockets) => {
  tcp.listen(port, '127.0.0.1', () => console.log('listening ' + port))
  process.on('SIGTERM', () =>
    closeWebSockets(() => aedes.close(() => tcp.close(() => process.exit(0)))))
})
