// Runs aedes on 127.0.0.1:PORT (MQTT over TCP), with MQTT over WebSocket
// beside it if asked (see websocket.js), and prints "listening PORT" once
// every listener accepts connections. Ends on SIGTERM.
//
//   node start.js PORT [WebSocket options]
'use strict'
const net = require('net')
const websocket = require('./websocket')

const { opts, port } = websocket.parseCommandLine('start.js', 'PORT', false)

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
