// A local HTTP server on 127.0.0.1 that the page sends requests to: JSON documents, an
// echo of what arrived, a held reply that ends only when released or dropped, a login that hands out
// tokens and an endpoint that answers 401 without the current one.
'use strict';

const http = require('node:http');

function startFixtureServer() {
  const held = new Map();
  let tokenCount = 0;
  let currentToken = null;
  const seen = [];

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const url = new URL(req.url, 'http://127.0.0.1');
      seen.push({ method: req.method, path: url.pathname, query: url.search, headers: req.headers, body: body.toString('latin1') });
      const json = (status, obj, extraHeaders) => {
        const text = JSON.stringify(obj);
        res.writeHead(status, Object.assign({ 'Content-Type': 'application/json', 'X-Fixture': 'yes' }, extraHeaders || {}));
        res.end(text);
      };
      switch (url.pathname) {
        case '/json':
          json(200, { data: { id: 42, name: 'Ann & <b>Bob</b>', token: 'tok-xyz', tags: ['a', 'b', 'c'] }, items: [{ id: 1 }, { id: 2 }, { id: 3 }], ok: true, none: null });
          return;
        case '/status': {
          const code = Number(url.searchParams.get('code') || '200');
          res.writeHead(code, { 'Content-Type': 'text/plain' });
          res.end('status ' + code);
          return;
        }
        case '/echo':
          json(200, {
            method: req.method,
            query: url.search,
            content_type: req.headers['content-type'] || null,
            authorization: req.headers.authorization || null,
            api_key: req.headers['x-api-key'] || null,
            body: body.toString('utf8'),
          });
          return;
        case '/bytes': {
          // A small PNG-like run of bytes under the content type asked for.
          const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52,
            0xff, 0xfe, 0x80, 0x81, 0x00, 0x01, 0x02, 0x03, 0xc3, 0x28, 0xa0, 0xa1, 0xe2, 0x28, 0xa1, 0xf0]);
          res.writeHead(200, { 'Content-Type': url.searchParams.get('type') || 'application/octet-stream' });
          res.end(bytes);
          return;
        }
        case '/text':
          res.writeHead(200, { 'Content-Type': 'text/html' });
          res.end(url.searchParams.get('body') || '');
          return;
        case '/hold': {
          const id = url.searchParams.get('id') || 'default';
          const release = () => json(200, { released: id });
          // A dropped exchange ends without a reply: the send fails.
          release.drop = () => res.destroy();
          held.set(id, release);
          // The page's cancel drops the connection: the reply is not held any more.
          res.on('close', () => {
            if (held.get(id) === release) held.delete(id);
          });
          return;
        }
        case '/login':
          tokenCount += 1;
          currentToken = 'tok-' + tokenCount;
          json(200, { token: currentToken });
          return;
        case '/secure': {
          const auth = req.headers.authorization || '';
          if (!currentToken || auth !== 'Bearer ' + currentToken) {
            json(401, { error: 'unauthorized' });
            return;
          }
          json(200, { secret: 'granted', token_used: currentToken });
          return;
        }
        default:
          res.writeHead(404, { 'Content-Type': 'text/plain' });
          res.end('not found');
      }
    });
  });

  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const base = 'http://127.0.0.1:' + server.address().port;
      resolve({
        base: base,
        seen: seen,
        isHeld: (id) => held.has(id),
        release(id) {
          const fn = held.get(id);
          held.delete(id);
          if (fn) fn();
          return !!fn;
        },
        drop(id) {
          const fn = held.get(id);
          held.delete(id);
          if (fn) fn.drop();
          return !!fn;
        },
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

module.exports = { startFixtureServer };
