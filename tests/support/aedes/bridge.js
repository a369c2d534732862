// MQTT over WebSocket in front of a broker that speaks MQTT over TCP only
// (mosquitto as Debian builds it): each WebSocket (see websocket.js) is
// joined to a TCP connection of its own to 127.0.0.1:TARGET, bytes as they
// come, both ways. Prints "listening" once every listener accepts
// connections. Ends on SIGTERM.
//
//   node bridge.js TARGET [WebSocket options]
'use strict'
const net = require('net')
const { pipeline } = require('stream')
const websocket = require('./websocket')

const { opts, port: target } = websocket.parseCommandLine('bridge.js', 'TARGET', true)

// An end on either side ends the other.
function join (stream) {
  const broker = net.connect(target, '127.0.0.1')
  broker.setNoDelay(true)
  pipeline(stream, broker, stream, () => {
    stream.destroy()
    broker.destroy()
  })
}

websocket.serve(opts, join).then((close) => {
  console.log('listening')
  process.on('SIGTERM', () => close(() => process.exit(0)))
})
