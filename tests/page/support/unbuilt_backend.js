#!/usr/bin/env node
// Stands in for a backend that lacks a route: it serves a page with a token, answers every
// route with {}, except those named in SORVEL_UNBUILT_ROUTES ("METHOD /path" separated by
// commas), which it answers 500 "Not implemented yet" as an unbuilt handler would.
'use strict';

const http = require('node:http');

const token = '00000000-0000-4000-8000-000000000000';
const unbuilt = new Set(String(process.env.SORVEL_UNBUILT_ROUTES || '').split(',').filter(Boolean));

const server = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    if (req.url === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end("<script>const SESSION_TOKEN = '" + token + "';</script>");
      return;
    }
    res.writeHead(unbuilt.has(req.method + ' ' + req.url) ? 500 : 200, { 'Content-Type': 'application/json' });
    res.end(unbuilt.has(req.method + ' ' + req.url) ? JSON.stringify({ error: 'Not implemented yet: ' + req.url }) : '{}');
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write('PORT ' + server.address().port + '\n');
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
