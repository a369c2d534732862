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
const { parseArgs } = require('util')
const websocket = require('./websocket')

function usage (message) {
  if (message) console.error(message)
  console.error('usage: node bridge.js TARGET ' + websocket.usage)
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
const problem = websocket.check(opts) || (opts.ws === undefined && opts.wss === undefined ? 'no listener' : null)
if (problem) usage(problem)
const target = Number(positionals[0])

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
