// The "Table" view: the source strip with the envelope's pills, a sortable spreadsheet of
// an array of objects (windowed above 120 rows), a list of scalars, a key/value list of an
// object, cell selection into the path bar, and "Copy CSV" of the rows shown.
const JsonTable = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { h } = Core;

  function tableCell(value, q, wrap, onChip) {
    const td = h('td', { className: 'tc' });
    if (value === undefined) {
      td.appendChild(h('span', { className: 'j-missing', text: '—' }));
    } else if (value === null || typeof value !== 'object') {
      const text = typeof value === 'string' ? value : String(value);
      const span = h('span', { className: JsonViewCommon.scalarClass(value) + (wrap && typeof value === 'string' && value.length > 44 && value.indexOf(' ') >= 0 ? ' tc-wrap' : ''),
        title: typeof value === 'string' ? value : null });
      span.appendChild(JsonViewCommon.markedText(text, q));
      td.appendChild(span);
    } else {
      const n = Array.isArray(value) ? value.length : Object.keys(value).length;
      if (!n) {
        td.appendChild(h('span', { className: 'j-punc', text: Array.isArray(value) ? '[]' : '{}' }));
      } else {
        const chip = h('button', { className: 'tbl-chip', type: 'button', text: Array.isArray(value) ? '[' + n + ' items]' : '{' + n + ' keys}' });
        // The indented JSON of a nested value is made only when it is asked for.
        chip.addEventListener('mouseenter', function () {
          if (!chip.title) chip.title = Logic.copyValueText(value);
        });
        chip.addEventListener('click', function (ev) {
          ev.stopPropagation();
          onChip(td);
          if (!wrap) return;
          const open = td.querySelector('.tc-json');
          if (open) open.remove();
          else td.appendChild(h('pre', { className: 'tc-json', text: Logic.copyValueText(value) }));
        });
        td.appendChild(chip);
      }
    }
    return td;
  }

  function mountJsonTableExplorer(content, tab, rootJson, filterInputEl) {
    const sources = Logic.discoverTableSources(rootJson);
    const pills = Logic.collectEnvelopePrimitives(rootJson);
    const strip = h('div', { className: 'tbl-strip' });
    const scroll = h('div', { className: 'tbl-scroll selectable', id: 'jsonTableScroll' });
    const wrapEl = h('div', { className: 'json-explorer-box tbl-box' }, [scroll]);
    const pathBar = JsonViewCommon.makePathBar({
      placeholder: 'Click any cell to inspect full value or bind variable',
      noValueCopy: true,
      extra: [h('button', { className: 'btn btn-subtle btn-xs', type: 'button', id: 'btnCopyCsv', text: 'Copy CSV', onclick: copyCsv })],
    });
    content.appendChild(strip);
    content.appendChild(wrapEl);
    content.appendChild(pathBar.el);

    const resp = tab.response;
    let source = Logic.pickSource(sources, tab.tableSourcePath);
    let sort = null;
    let query = Logic.parseSmartJsonQuery(tab.respFilter || '');
    let exportRows = [];
    let columnsFor = null;
    let columns = [];
    let selectedTd = null;

    function select(td, path, value) {
      if (selectedTd) selectedTd.classList.remove('selected');
      selectedTd = td;
      if (td) td.classList.add('selected');
      const shown = typeof value === 'string' ? value : (value === undefined ? '' : Logic.stringifyJson(value));
      pathBar.set(path, value, path + ' = ' + shown);
    }

    function drawStrip() {
      strip.textContent = '';
      sources.forEach(function (s) {
        strip.appendChild(h('button', {
          className: 'tbl-src' + (source && s.path === source.path ? ' active' : ''), type: 'button', text: s.label, title: s.path,
          onclick: function () { chooseSource(s.path); },
        }));
      });
      if (source && source.path !== '$' && pills.length) {
        const box = h('span', { className: 'tbl-pills' });
        pills.forEach(function (p) {
          const shown = typeof p.value === 'string' ? '"' + p.value + '"' : String(p.value);
          box.appendChild(h('span', { className: 'tbl-pill mono' }, [h('span', { className: 'tbl-pill-key', text: p.key + ': ' }),
            h('span', { className: JsonViewCommon.scalarClass(p.value), text: shown })]));
        });
        strip.appendChild(box);
      }
    }

    // Until a cell is clicked, Bind Variable and Copy Path act on the source itself.
    function selectSource() {
      if (source) pathBar.preset(source.path, source.data);
    }

    function chooseSource(path) {
      tab.tableSourcePath = path;
      source = Logic.pickSource(sources, path);
      sort = null;
      scroll.scrollTop = 0;
      selectSource();
      drawStrip();
      drawTable();
    }

    function textQ() {
      return query.mode === 'text' ? query.textQuery : '';
    }

    // Draws rows [from, to) of a long list between two spacer rows, repainting on scroll.
    function windowed(tbody, count, overscan, makeRow, colSpan) {
      let drawn = null;
      function paint() {
        const w = Logic.tableWindow(scroll.scrollTop, scroll.clientHeight, count, overscan);
        if (drawn && drawn.from === w.from && drawn.to === w.to) return;
        drawn = w;
        const frag = document.createDocumentFragment();
        const spacer = function (px) {
          const tr = h('tr', { className: 'tbl-spacer' }, [h('td', { colspan: colSpan })]);
          tr.style.height = px + 'px';
          return tr;
        };
        frag.appendChild(spacer(w.before));
        for (let i = w.from; i < w.to; i++) frag.appendChild(makeRow(i));
        frag.appendChild(spacer(w.after));
        tbody.textContent = '';
        tbody.appendChild(frag);
      }
      scroll.onscroll = JsonViewCommon.oncePerFrame(paint);
      paint();
      requestAnimationFrame(paint);
    }

    function headerRow(names, sortedCol, asc, onClick) {
      const tr = h('tr');
      names.forEach(function (name, i) {
        const label = i === 0 ? name : name + (name === sortedCol ? (asc ? ' ↑' : ' ↓') : '');
        const th = h('th', { className: i === 0 ? 'tc-idx' : '', text: label, title: i === 0 ? null : name });
        if (i > 0 && onClick) th.addEventListener('click', function () { onClick(name); });
        tr.appendChild(th);
      });
      return h('thead', null, [tr]);
    }

    function drawObjectRows(table, arr) {
      if (columnsFor !== arr) {
        columns = Logic.tableColumns(arr);
        columnsFor = arr;
      }
      const res = Logic.objectTableRows(arr, query, sort);
      exportRows = res.rows;
      pathBar.setCount(res.filtered ? res.rows.length.toLocaleString() + ' / ' + arr.length.toLocaleString() + ' rows' : '');
      table.appendChild(headerRow(['#'].concat(columns), res.sortColumn, res.sortAsc, function (col) {
        sort = Logic.nextSort(sort, col);
        drawTable();
      }));
      const tbody = h('tbody');
      table.appendChild(tbody);
      const q = textQ();
      const wrap = res.rows.length <= Logic.TABLE_WINDOW_AFTER;
      const makeRow = function (i) {
        const r = res.rows[i];
        const tr = h('tr', { className: wrap ? '' : 'tbl-fixed' }, [h('td', { className: 'tc-idx', text: String(r.index) })]);
        columns.forEach(function (col) {
          const v = Object.prototype.hasOwnProperty.call(r.item, col) ? r.item[col] : undefined;
          const path = Logic.objectCellPath(source.path, r.index, col);
          const td = tableCell(v, q, wrap, function (cell) { select(cell, path, v); });
          td.addEventListener('click', function () { select(td, path, v); });
          tr.appendChild(td);
        });
        return tr;
      };
      if (!res.rows.length) {
        tbody.appendChild(h('tr', null, [h('td', { className: 'tbl-empty', colspan: columns.length + 1, text: 'No matching rows' })]));
      } else if (wrap) {
        for (let i = 0; i < res.rows.length; i++) tbody.appendChild(makeRow(i));
      } else {
        windowed(tbody, res.rows.length, 14, makeRow, columns.length + 1);
      }
    }

    function drawScalarRows(table, arr) {
      const q = textQ();
      const idx = [];
      for (let i = 0; i < arr.length; i++) if (!q || Logic.subtreeMatches(i, arr[i], q)) idx.push(i);
      pathBar.setCount(q ? idx.length.toLocaleString() + ' / ' + arr.length.toLocaleString() + ' rows' : '');
      table.appendChild(headerRow(['#', 'Value'], null, true, null));
      const tbody = h('tbody');
      table.appendChild(tbody);
      const wrap = idx.length <= Logic.TABLE_WINDOW_AFTER;
      const makeRow = function (k) {
        const i = idx[k];
        const path = Logic.scalarCellPath(source.path, i);
        const td = tableCell(arr[i], q, wrap, function (cell) { select(cell, path, arr[i]); });
        td.addEventListener('click', function () { select(td, path, arr[i]); });
        return h('tr', { className: wrap ? '' : 'tbl-fixed' }, [h('td', { className: 'tc-idx', text: String(i) }), td]);
      };
      if (!idx.length) tbody.appendChild(h('tr', null, [h('td', { className: 'tbl-empty', colspan: 2, text: 'No matching rows' })]));
      else if (wrap) idx.forEach(function (_, k) { tbody.appendChild(makeRow(k)); });
      else windowed(tbody, idx.length, 16, makeRow, 2);
    }

    function drawMembers(table, obj) {
      const q = textQ();
      pathBar.setCount('');
      table.appendChild(headerRow(['Key', 'Value'], null, true, null));
      const tbody = h('tbody');
      table.appendChild(tbody);
      Object.keys(obj).forEach(function (k) {
        const v = obj[k];
        if (q && !Logic.subtreeMatches(k, v, q)) return;
        const path = Logic.memberCellPath(source.path, k);
        const keyTd = h('td', { className: 'tc-key' });
        keyTd.appendChild(JsonViewCommon.markedText(k, q));
        const target = Array.isArray(v) && v.length ? sources.find(function (s) { return s.path === path; }) : null;
        let td;
        if (target) {
          td = h('td', { className: 'tc' }, [h('button', { className: 'tbl-chip open-table', type: 'button', text: 'Open Table [' + v.length + ' rows] →',
            onclick: function (ev) {
              ev.stopPropagation();
              chooseSource(path);
            } })]);
        } else {
          td = tableCell(v, q, true, function (cell) { select(cell, path, v); });
        }
        td.addEventListener('click', function () { select(td, path, v); });
        tbody.appendChild(h('tr', null, [keyTd, td]));
      });
    }

    function drawTable() {
      scroll.onscroll = null;
      scroll.textContent = '';
      selectedTd = null;
      exportRows = [];
      if (!source) return;
      const table = h('table', { className: 'jtable mono', id: 'jsonTable' });
      if (source.isArray && Logic.isObjectArray(source.data)) drawObjectRows(table, source.data);
      else if (source.isArray) drawScalarRows(table, source.data);
      else drawMembers(table, source.data);
      scroll.appendChild(table);
    }

    function copyCsv() {
      if (!source) return;
      const data = source.isArray && Logic.isObjectArray(source.data) ? exportRows.map(function (r) { return r.item; }) : source.data;
      JsonViewCommon.copyToClipboard(Logic.convertJsonSourceToCsv(data), 'Copied table as CSV');
    }

    ResponsePane.bindDebouncedFilter(filterInputEl, tab, resp ? resp.size_bytes : 0, function (text) {
      query = Logic.parseSmartJsonQuery(text);
      scroll.scrollTop = 0;
      drawTable();
    });
    selectSource();
    drawStrip();
    drawTable();
  }

  return { mountJsonTableExplorer };
})();
