// Data files for the sidebar, collection and environment page tests, written into a data
// folder before the backend starts.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

function request(name, fields) {
  return Object.assign({
    id: crypto.randomUUID(), name: name, method: 'GET', url: 'https://api.test/' + encodeURIComponent(name),
    params: [], headers: [], auth: { type: 'none' },
    body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
  }, fields || {});
}

function collection(name, requests, folders) {
  const col = { id: crypto.randomUUID(), name: name, requests: requests || [] };
  if (folders && folders.length) col.folders = folders;
  return col;
}

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  fs.writeFileSync(file, JSON.stringify(value, null, 2), { mode: 0o600 });
}

// Writes the collections (and optionally environments, history, workspace) of a data
// folder; a folder given collections gets no demo data.
function writeData(dataDir, data) {
  (data.collections || []).forEach((col, i) => {
    writeJson(path.join(dataDir, 'collections', 'c' + i + '-' + col.id.slice(0, 8) + '.json'), col);
  });
  (data.environments || []).forEach((env, i) => {
    writeJson(path.join(dataDir, 'environments', 'e' + i + '-' + env.id.slice(0, 8) + '.json'), env);
  });
  if (data.history) writeJson(path.join(dataDir, 'history.json'), data.history);
  if (data.workspace) writeJson(path.join(dataDir, 'workspace.json'), data.workspace);
}

function historyEntry(req, status) {
  return {
    id: crypto.randomUUID(), timestamp: '2025-03-01T09:00:00+00:00', request: req,
    status: status || 200, duration_ms: 12, size_bytes: 100,
  };
}

module.exports = { request, collection, writeData, historyEntry };
