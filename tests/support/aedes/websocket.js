// MQTT over WebSocket listeners on 127.0.0.1 for the test brokers: each
// accepted WebSocket is handed on as a byte stream of its binary frames.
//
// Options (from the command line, see options below): --ws PORT (plain),
// --wss PORT with --cert and --key (TLS; with --require-cert a client must
// show a certificate signed by --ca), --ws-path PATH.
//
// An upgrade must offer the subprotocol "mqtt" (400 otherwise) and ask for
// PATH when one is given (404 otherwise; without --ws-path every path is
// served). A text frame closes the WebSocket with 1003.
'use strict'
const fs = require('fs')
const http = require('http')
const https = require('https')
const { parseArgs } = require('util')
const { WebSocketServer, createWebSocketStream } = require('ws')

const options = {
  ws: { type: 'string' },
  wss: { type: 'string' },
  cert: { type: 'string' },
  key: { type: 'string' },
  ca: { type: 'string' },
  'require-cert': { type: 'boolean' },
  'ws-path': { type: 'string' }
}
const usage = '[--ws WSPORT] [--wss WSSPORT --cert FILE --key FILE [--ca FILE [--require-cert]]] [--ws-path PATH]'

// What is wrong with the parsed options, or null.
function check (opts) {
  if (opts.wss !== undefined && (!opts.cert || !opts.key)) return '--wss needs --cert and --key'
  if (opts['require-cert'] && !opts.ca) return '--require-cert needs --ca'
  for (const name of ['ws', 'wss']) {
    if (opts[name] !== undefined && !isPort(opts[name])) return 'not a port: ' + opts[name]
  }
  return null
}

function isPort (text) {
  const port = Number(text)
  return Number.isInteger(port) && port >= 1 && port <= 65535
}

// Opens the listeners that opts ask for and calls onStream(stream) for each
// WebSocket. Resolves to a close(callback) once every listener accepts
// connections; a listener that cannot open ends the process.
// The command line of start.js and bridge.js: one port (named aPort in the
// usage line), then the options above. On a fault, the usage on stderr and
// exit status 2. aNeedsListener: at least one of --ws and --wss is given.
function parseCommandLine (aScript, aPort, aNeedsListener) {
  const fail = (message) => {
    if (message) console.error(message)
    console.error('usage: node ' + aScript + ' ' + aPort + ' ' + usage)
    process.exit(2)
  }
  let args
  try {
    args = parseArgs({ allowPositionals: true, options })
  } catch (err) {
    fail(err.message)
  }
  const { values: opts, positionals } = args
  if (positionals.length !== 1 || !isPort(positionals[0])) fail()
  const problem = check(opts) || (aNeedsListener && opts.ws === undefined && opts.wss === undefined ? 'no listener' : null)
  if (problem) fail(problem)
  return { opts, port: Number(positionals[0]) }
}

function serve (opts, onStream) {
  const wsServer = new WebSocketServer({
    noServer: true,
    handleProtocols: (protocols) => (protocols.has('mqtt') ? 'mqtt' : false)
  })
  const wsPath = opts['ws-path']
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
      // Only binary frames go on.
      const [toStream] = ws.listeners('message')
      ws.removeListener('message', toStream)
      ws.on('message', (data, isBinary) => {
        if (isBinary) return toStream(data, isBinary)
        ws.close(1003, 'MQTT takes binary frames')
      })
      onStream(stream)
    })
  }
  // A plain HTTP request that is no upgrade.
  function notWebSocket (request, response) {
    response.writeHead(426, { Connection: 'close', Upgrade: 'websocket' })
    response.end()
  }
  function listen (server, port) {
    return new Promise((resolve) => {
      server.on('error', (err) => {
        console.error(err.message)
        process.exit(1)
      })
      server.listen(Number(port), '127.0.0.1', resolve)
    })
  }

  const servers = []
  if (opts.ws !== undefined) servers.push([http.createServer(notWebSocket), opts.ws])
  if (opts.wss !== undefined) {
    let tls
    try {
      tls = { cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) }
      if (opts.ca) tls.ca = fs.readFileSync(opts.ca)
    } catch (err) {
      console.error(err.message)
      process.exit(1)
    }
    if (opts['require-cert']) Object.assign(tls, { requestCert: true, rejectUnauthorized: true })
    const server = https.createServer(tls, notWebSocket)
    // A failed handshake is the client's business, not the listener's end.
    server.on('tlsClientError', (err, socket) => socket.destroy())
    servers.push([server, opts.wss])
  }
  for (const [server] of servers) server.on('upgrade', upgrade)
  return Promise.all(servers.map(([server, port]) => listen(server, port))).then(() => (callback) => {
    for (const client of wsServer.clients) client.terminate()
    let open = servers.length
    if (open === 0) return callback()
    for (const [server] of servers) {
      server.closeAllConnections()
      server.close(() => --open || callback())
    }
  })
}

module.exports = { options, usage, check, isPort, parseCommandLine, serve }
