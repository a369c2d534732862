// Runs aedes on 127.0.0.1:PORT (MQTT over TCP) and prints "listening PORT"
// once it accepts connections. Ends on SIGTERM.
//
//   node start.js PORT [--ws WSPORT] [--wss WSSPORT --cert FILE --key FILE
//                      [--ca FILE [--require-cert]]] [--ws-path PATH]
//
// --ws and --wss add MQTT over WebSocket on 127.0.0.1, plain and TLS. An
// upgrade must offer the subprotocol "mqtt" (400 otherwise) and ask for PATH
// when one is given (404 otherwise; without --ws-path every path is served).
// MQTT travels in binary frames only: a text frame closes the WebSocket with
// 1003. With --require-cert a wss client must show a certificate signed by
// the --ca file.
'use strict'
const fs = require('fs')
const http = require('http')
const https = require('https')
const net = require('net')
const { parseArgs } = require('util')
const { WebSocketServer, createWebSocketStream } = require('ws')
const aedes = require('aedes')()

function usage (message) {
  if (message) console.error(message)
  console.error('usage: node start.js PORT [--ws WSPORT] [--wss WSSPORT --cert FILE --key FILE ' +
    '[--ca FILE [--require-cert]]] [--ws-path PATH]')
  process.exit(2)
}

function portOf (text) {
  const port = Number(text)
  if (!Number.isInteger(port) || port < 1 || port > 65535) usage('not a port: ' + text)
  return port
}

let args
try {
  args = parseArgs({
    allowPositionals: true,
    options: {
      ws: { type: 'string' },
      wss: { type: 'string' },
      cert: { type: 'string' },
      key: { type: 'string' },
      ca: { type: 'string' },
      'require-cert': { type: 'boolean' },
      'ws-path': { type: 'string' }
    }
  })
} catch (err) {
  usage(err.message)
}
const { values: opts, positionals } = args
if (positionals.length !== 1) usage()
if (opts.wss !== undefined && (!opts.cert || !opts.key)) usage('--wss needs --cert and --key')
if (opts['require-cert'] && !opts.ca) usage('--require-cert needs --ca')
const wsPath = opts['ws-path']

function fail (err) {
  console.error(err.message)
  process.exit(1)
}

// One listener; resolves once it accepts connections.
function listen (server, port) {
  return new Promise((resolve) => {
    server.on('error', fail)
    server.listen(port, '127.0.0.1', resolve)
  })
}

// Takes an upgrade request that asks for the right path and offers "mqtt",
// and hands its WebSocket, as a byte stream of binary frames, to aedes.
const wsServer = new WebSocketServer({
  noServer: true,
  handleProtocols: (protocols) => (protocols.has('mqtt') ? 'mqtt' : false)
})
function refuse (socket, status, reason) {
  socket.end(`HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`)
}
function upgrade (request, socket, head) {
  socket.on('error', () => socket.destroy())
  const path = new URL(request.url, 'http://localhost').pathname
  if (wsPath !== undefined && path !== wsPath) return refuse(socket, 404, 'Not Found')
  const offered = (request.headers['sec-websocket-protocol'] || '').split(',').map((p) => p.trim())
  if (!offered.includes('mqtt')) return refuse(socket, 400, 'Bad Request')
  wsServer.handleUpgrade(request, socket, head, (ws) => {
    const stream = createWebSocketStream(ws)
    stream.on('error', () => {})
    // Only binary frames reach aedes.
    const [toStream] = ws.listeners('message')
    ws.removeListener('message', toStream)
    ws.on('message', (data, isBinary) => {
      if (isBinary) return toStream(data, isBinary)
      ws.close(1003, 'MQTT takes binary frames')
    })
    aedes.handle(stream)
  })
}
// A plain HTTP request that is no upgrade.
function notWebSocket (request, response) {
  response.writeHead(426, { Connection: 'close', Upgrade: 'websocket' })
  response.end()
}

const port = portOf(positionals[0])
const tcp = net.createServer(aedes.handle)
const servers = []
const waits = []
if (opts.ws !== undefined) {
  const server = http.createServer(notWebSocket)
  server.on('upgrade', upgrade)
  servers.push(server)
  waits.push(listen(server, portOf(opts.ws)))
}
if (opts.wss !== undefined) {
  let tls
  try {
    tls = { cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) }
    if (opts.ca) tls.ca = fs.readFileSync(opts.ca)
  } catch (err) {
    fail(err)
  }
  if (opts['require-cert']) Object.assign(tls, { requestCert: true, rejectUnauthorized: true })
  const server = https.createServer(tls, notWebSocket)
  server.on('upgrade', upgrade)
  // A failed handshake is the client's business, not the broker's end.
  server.on('tlsClientError', (err, socket) => socket.destroy())
  servers.push(server)
  waits.push(listen(server, portOf(opts.wss)))
}
// The TCP listener opens last, so that "listening" and an accepting PORT
// mean every listener is ready.
Promise.all(waits)
  .then(() => listen(tcp, port))
  .then(() => console.log('listening ' + port))
servers.push(tcp)

process.on('SIGTERM', () => {
  for (const client of wsServer.clients) client.terminate()
  aedes.close(() => {
    let open = servers.length
    for (const server of servers) {
      server.closeAllConnections?.()
      server.close(() => --open || process.exit(0))
    }
  })
})
