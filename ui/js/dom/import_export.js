// The import dialog (cURL, OpenAPI / Swagger, Postman collection, environment) and the
// collection export. The backend parses and writes; this file collects input, calls the
// routes and applies their replies.
const ImportExport = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  const CURL_EXAMPLE = [
    "curl -X POST 'https://httpbin.org/post?env=dev'",
    "  -H 'Authorization: Bearer mock-value'",
    "  -H 'Content-Type: application/json'",
    "  -d '{\"service\":\"zembralion\",\"ok\":true}'",
  ].join(' \\\n');

  const CURL_PLACEHOLDER = "curl -X POST https://httpbin.org/post -H 'Content-Type: application/json' -d '{\"name\":\"demo\"}'";

  const OPENAPI_EXAMPLE = [
    'openapi: 3.0.3',
    'info:',
    '  title: Users & Orders API',
    '  version: 1.0.0',
    'servers:',
    '  - url: https://httpbin.org',
    'components:',
    '  securitySchemes:',
    '    bearerAuth:',
    '      type: http',
    '      scheme: bearer',
    '  schemas:',
    '    CreateUserRequest:',
    '      type: object',
    '      properties:',
    '        email:',
    '          type: string',
    '          format: email',
    '        role:',
    '          type: string',
    '          enum: [admin, member]',
    'paths:',
    '  /get:',
    '    get:',
    '      tags: [Users]',
    '      summary: List Users',
    '      parameters:',
    '        - name: page',
    '          in: query',
    '          schema:',
    '            type: integer',
    '            default: 1',
    '  /post:',
    '    post:',
    '      tags: [Users]',
    '      summary: Create User',
    '      security:',
    '        - bearerAuth: []',
    '      requestBody:',
    '        content:',
    '          application/json:',
    '            schema:',
    "              $ref: '#/components/schemas/CreateUserRequest'",
    '',
  ].join('\n');

  function openImportModal(tabKey) {
    state.importTab = tabKey || 'curl';
    renderImportBody();
    Dialogs.openModal('importBackdrop');
  }

  function renderImportBody() {
    Core.markActiveTab('importTabs', state.importTab);
    const body = $('importBody');
    body.textContent = '';
    const draw = {
      curl: drawCurlImport,
      openapi: drawOpenApiImport,
      postman: drawPostmanImport,
      dotenv: drawEnvImport,
    }[state.importTab] || drawCurlImport;
    draw(body);
  }

  function importButton(onClick) {
    return h('div', { className: 'imp-actions' }, [
      h('button', { className: 'btn btn-primary imp-go', type: 'button', id: 'btnImportGo', text: 'Import', onclick: onClick }),
    ]);
  }

  function fileBar(label, buttons) {
    return h('div', { className: 'imp-filebar' }, [h('span', { className: 'imp-filebar-label', text: label }),
      h('div', { className: 'imp-filebar-btns' }, buttons)]);
  }

  // Disables the button while the call runs and always gives it back its face.
  async function withBusyButton(btn, busyText, fn) {
    const label = btn ? btn.textContent : '';
    if (btn) {
      btn.disabled = true;
      if (busyText) btn.textContent = busyText;
    }
    try {
      return await fn();
    } finally {
      if (btn) {
        btn.disabled = false;
        btn.textContent = label;
      }
    }
  }

  // The lists each import's reply carries.
  const IMPORT_LISTS = {
    '/rpc/import/openapi': ['collections', 'environments', 'activeEnv'],
    '/rpc/import/collection': ['collections'],
    '/rpc/import/env': ['environments', 'activeEnv'],
  };

  // A call that failed is told as the call's failure, never as the input's: it got no reply,
  // or a reply that is not JSON, whose HTTP status Core's error gives. `what` goes in front
  // ("Import failed" unless given).
  function showCallFailed(err, what) {
    const why = err && typeof err.status === 'number' ? Core.errorText(err)
      : 'no reply from the backend (' + Core.errorText(err) + ')';
    Core.showToast((what || 'Import failed') + ': ' + why, true);
  }

  // One import call: a dismissed picker does nothing, a failed call is told as such
  // (`texts.failed` in front), a refusal with the backend's reason (else `texts.refused`, by
  // default `texts.failed`), a success is applied (its lists through `Replies`, before `onOk`).
  async function runImportCall(btn, busyText, route, body, texts, onOk) {
    await withBusyButton(btn, busyText, async function () {
      let reply;
      try {
        reply = await Replies.call(IMPORT_LISTS[route] || [], function () { return Core.rpc(route, body); });
      } catch (err) {
        showCallFailed(err, texts.failed);
        return;
      }
      if (reply && reply.cancelled === true) return;
      if (!reply || reply.ok !== true) {
        Core.showToast((reply && reply.error) || texts.refused || texts.failed || 'Import failed', true);
        return;
      }
      onOk(reply);
    });
  }

  // "Choose File...": the backend asks for the file, reads and imports it.
  function chooseFileButton(id, route, onOk) {
    return h('button', {
      className: 'btn btn-sm', type: 'button', id: id, text: 'Choose File...',
      onclick: function (ev) {
        runImportCall(ev.currentTarget, null, route, { pick_file: true, name: null, content: null }, {}, onOk);
      },
    });
  }

  function drawCurlImport(body) {
    const area = h('textarea', { className: 'imp-text imp-curl', id: 'curlInputArea', spellcheck: 'false', placeholder: CURL_PLACEHOLDER });
    body.appendChild(h('div', { className: 'imp-head' }, [
      h('span', { className: 'imp-head-label', text: 'Paste a cURL command below' }),
      h('div', { className: 'imp-filebar-btns' }, [
        h('button', {
          className: 'btn btn-sm imp-small', type: 'button', id: 'btnCurlPaste', text: 'Paste Clipboard',
          onclick: async function () {
            try {
              const reply = await Core.rpc('/rpc/clipboard/read');
              if (reply && typeof reply.text === 'string' && reply.text !== '') {
                area.value = reply.text;
                area.focus();
              }
            } catch (err) {
              Core.showToast('Clipboard read failed: ' + Core.errorText(err), true);
            }
          },
        }),
        h('button', {
          className: 'btn btn-subtle btn-sm imp-small', type: 'button', id: 'btnCurlExample', text: 'Example',
          onclick: function () { area.value = CURL_EXAMPLE; },
        }),
      ]),
    ]));
    body.appendChild(area);
    body.appendChild(importButton(async function (ev) {
      await withBusyButton(ev.currentTarget, null, async function () {
        let ok = false;
        try {
          ok = await TabActions.importCurlString(area.value);
        } catch (err) {
          showCallFailed(err);
        }
        if (ok) Dialogs.closeModal('importBackdrop');
      });
    }));
    setTimeout(function () { area.focus(); }, 10);
  }

  // The import's toast, with what the backend adds: a failed write of the data files
  // (shown as an error, since the import may not survive a restart) or a note such as
  // references left out.
  function showImportedToast(reply, counts) {
    let text = 'Imported ' + String(reply.name == null ? '' : reply.name) + counts;
    const notes = [reply.save_error, reply.message].filter(function (t) { return typeof t === 'string' && t !== ''; });
    if (notes.length) text += '. ' + notes.join(' ');
    Core.showToast(text, typeof reply.save_error === 'string' && reply.save_error !== '');
  }

  // The first request is looked up in the reply: the page's list may be a newer answer's.
  function importedCollection(reply) {
    const cols = Array.isArray(reply.collections) ? reply.collections : [];
    return cols.find(function (c) { return c && c.id === reply.collection_id; });
  }

  function applyOpenApiImport(reply) {
    state.sidebarMode = 'collections';
    const col = importedCollection(reply);
    if (col && Array.isArray(col.requests) && col.requests.length) {
      TabActions.openRequestInTab(JSON.parse(JSON.stringify(col.requests[0])), col.id);
    }
    Dialogs.closeModal('importBackdrop');
    Boot.renderAll();
    showImportedToast(reply, ' (' + reply.count + ' endpoints)');
  }

  function drawOpenApiImport(body) {
    const urlInput = h('input', {
      className: 'text-input imp-url', id: 'openapiUrlInput', type: 'text', spellcheck: 'false',
      placeholder: 'http://localhost:8000/openapi.json',
    });
    const fetchBtn = h('button', { className: 'btn imp-fetch', type: 'button', id: 'btnOpenApiFetch', text: 'Fetch URL' });
    const area = h('textarea', { className: 'imp-text imp-openapi', id: 'openapiText', spellcheck: 'false', placeholder: 'Or paste OpenAPI / Swagger JSON or YAML here...' });
    const useEnv = h('input', { type: 'checkbox', id: 'chkOpenApiUseEnv' });
    useEnv.checked = true;

    const call = function (btn, busyText, fields, texts) {
      return runImportCall(btn, busyText, '/rpc/import/openapi', {
        pick_file: fields.pick_file,
        url: fields.url,
        content: fields.content,
        use_env_var: useEnv.checked,
      }, texts, applyOpenApiImport);
    };
    const fetchUrl = function () {
      const url = urlInput.value.trim();
      if (url === '') {
        Core.showToast('Enter an OpenAPI URL', true);
        return;
      }
      if (fetchBtn.disabled) return;
      call(fetchBtn, 'Fetching…', { pick_file: false, url: url, content: null }, { failed: 'Failed to import OpenAPI URL' });
    };
    fetchBtn.addEventListener('click', fetchUrl);
    urlInput.addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        fetchUrl();
      }
    });

    body.appendChild(h('label', { className: 'field-label imp-label', for: 'openapiUrlInput', text: 'Import from Swagger / OpenAPI URL (FastAPI, NestJS, Go, Petstore…)' }));
    body.appendChild(h('div', { className: 'imp-url-row' }, [urlInput, fetchBtn]));
    body.appendChild(fileBar('OpenAPI 3.x / Swagger 2.0 (.json, .yaml, .yml)', [
      h('button', {
        className: 'btn btn-subtle btn-sm', type: 'button', id: 'btnOpenApiExample', text: 'Example',
        onclick: function () { area.value = OPENAPI_EXAMPLE; },
      }),
      h('button', {
        className: 'btn btn-sm', type: 'button', id: 'btnOpenApiFile', text: 'Choose File...',
        onclick: function (ev) { call(ev.currentTarget, null, { pick_file: true, url: null, content: null }, {}); },
      }),
    ]));
    body.appendChild(area);
    body.appendChild(h('label', { className: 'imp-check' }, [useEnv, h('span', { text: 'Create Environment with ' }),
      h('span', { className: 'mono', text: '{{base_url}}' })]));
    body.appendChild(importButton(function (ev) {
      call(ev.currentTarget, null, { pick_file: false, url: null, content: area.value }, { refused: 'Invalid OpenAPI / Swagger spec' });
    }));
  }

  // The imported collection's first request: it takes the place of a lone untouched tab,
  // otherwise it opens in a new one.
  function applyCollectionImport(reply) {
    state.sidebarMode = 'collections';
    const col = importedCollection(reply);
    if (col && Array.isArray(col.requests) && col.requests.length) {
      const req = JSON.parse(JSON.stringify(col.requests[0]));
      Logic.normalizeRows(req);
      const tab = Logic.makeTab(req, { collectionId: col.id, reqSubTab: 'params', respSubTab: 'body' });
      const only = state.tabs.length === 1 ? state.tabs[0] : null;
      if (only && !only.dirty && !only.response) {
        Realtime.stopTabStream(only, false);
        state.tabs = [tab];
        state.activeTabIdx = 0;
      } else {
        state.tabs.push(tab);
        state.activeTabIdx = state.tabs.length - 1;
      }
    }
    Dialogs.closeModal('importBackdrop');
    Boot.renderAll();
    showImportedToast(reply, ' (' + reply.count + ')');
  }

  function drawPostmanImport(body) {
    const area = h('textarea', { className: 'imp-text imp-postman', id: 'postmanText', spellcheck: 'false', placeholder: 'Or paste collection JSON...' });
    body.appendChild(fileBar('Postman Collection v2.0 / v2.1 (.json)', [
      chooseFileButton('btnPostmanFile', '/rpc/import/collection', applyCollectionImport),
    ]));
    body.appendChild(area);
    body.appendChild(importButton(function (ev) {
      runImportCall(ev.currentTarget, null, '/rpc/import/collection', { pick_file: false, name: null, content: area.value },
        { refused: 'Invalid JSON' }, applyCollectionImport);
    }));
  }

  function applyEnvImport(reply) {
    Dialogs.closeModal('importBackdrop');
    Boot.renderAll();
    showImportedToast(reply, '');
  }

  function drawEnvImport(body) {
    const name = h('input', { className: 'text-input imp-env-name', id: 'impEnvName', type: 'text', placeholder: 'Environment name' });
    name.value = 'Staging';
    const area = h('textarea', {
      className: 'imp-text imp-env', id: 'impEnvText', spellcheck: 'false',
      placeholder: 'BASE_URL=https://api.example.com\nAPI_TOKEN=sk-test-123',
    });
    body.appendChild(fileBar('Load from .env or Postman Environment (.json)', [
      chooseFileButton('btnEnvFile', '/rpc/import/env', applyEnvImport),
    ]));
    body.appendChild(name);
    body.appendChild(area);
    body.appendChild(importButton(function (ev) {
      runImportCall(ev.currentTarget, null, '/rpc/import/env', { pick_file: false, name: name.value, content: area.value },
        { refused: 'Invalid .env content' }, applyEnvImport);
    }));
  }

  async function exportCollectionAction(colId, format, saveToFile) {
    let reply;
    try {
      reply = await Core.rpc('/rpc/export/collection', { collection_id: colId, format: format, save_to_file: !!saveToFile });
    } catch (err) {
      Core.showToast('Export failed: ' + Core.errorText(err), true);
      return;
    }
    if (reply && reply.cancelled === true) return;
    if (!reply || reply.ok !== true) {
      Core.showToast((reply && reply.error) || 'Export failed', true);
      return;
    }
    if (saveToFile) {
      Core.showToast('Saved ' + Core.exportedFileName(reply));
      return;
    }
    if (typeof reply.content === 'string') await JsonViewCommon.copyToClipboard(reply.content, 'Copied Postman JSON to clipboard');
  }

  return { openImportModal, exportCollectionAction, renderImportBody, showCallFailed };
})();
