// The filter box's query language: deciding between a text search and an expression,
// the tokenizer and parser that compile an expression into closures, field paths over
// one item, comparisons, the sort order, and the suggestion chips of the help popover.
// Nothing is evaluated as script.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const hasOwn = Object.prototype.hasOwnProperty;
  const IDENT = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
  const PATH_AT = /[A-Za-z_$][A-Za-z0-9_$]*(?:\.[A-Za-z_$][A-Za-z0-9_$]*|\[\d+\]|\["[^"]*"\]|\['[^']*'\])*/y;
  const NUMBER_AT = /-?\d+(?:\.\d+)?/y;
  const IS_TAIL_AT = /\s+(?:(null)|(not)\s+null)(?![A-Za-z0-9_$])/iy;
  const OPERATORS = ['===', '!==', '==', '!=', '>=', '<=', '~='];
  const WORD_OPS = { CONTAINS: 'contains', STARTS: 'starts', STARTSWITH: 'starts', ENDS: 'ends', ENDSWITH: 'ends' };
  const collator = typeof Intl !== 'undefined' ? new Intl.Collator() : null;

  function isMissing(v) {
    return v === undefined || v === null;
  }

  // Text form of a value in text comparisons; objects and arrays as compact JSON.
  function textOf(v) {
    if (typeof v === 'string') return v;
    // The explicit-stack writer of the tree's module, present whenever the views are.
    if (v !== null && typeof v === 'object') return L.stringifyJson ? L.stringifyJson(v) : JSON.stringify(v);
    return String(v);
  }

  function tok(type, text, extra) {
    const t = { type: type, text: text };
    if (extra) Object.keys(extra).forEach(function (k) { t[k] = extra[k]; });
    return t;
  }

  function tokenizeQueryExpr(src) {
    const s = String(src);
    const out = [];
    let i = 0;
    while (i < s.length) {
      const c = s[i];
      if (/\s/.test(c)) {
        i++;
        continue;
      }
      const single = { '(': 'LPAREN', ')': 'RPAREN', '[': 'LBRACK', ']': 'RBRACK', ',': 'COMMA' }[c];
      if (single) {
        out.push(tok(single, c));
        i++;
        continue;
      }
      const two = s.slice(i, i + 2);
      if (two === '&&' || two === '||') {
        out.push(tok(two === '&&' ? 'AND' : 'OR', two));
        i += 2;
        continue;
      }
      const op = OPERATORS.find(function (o) { return s.startsWith(o, i); });
      if (op) {
        out.push(tok('OP', op, { op: op }));
        i += op.length;
        continue;
      }
      if (c === '=' || c === '>' || c === '<') {
        out.push(tok('OP', c, { op: c }));
        i++;
        continue;
      }
      if (c === '!') {
        out.push(tok('NOT', c));
        i++;
        continue;
      }
      if (c === '"' || c === "'") {
        let j = i + 1;
        let val = '';
        for (; j < s.length && s[j] !== c; j++) {
          if (s[j] === '\\' && j + 1 < s.length) j++;
          val += s[j];
        }
        if (j >= s.length) throw new Error('Unclosed quote');
        out.push(tok('LIT', s.slice(i, j + 1), { value: val }));
        i = j + 1;
        continue;
      }
      if (c === '-' || (c >= '0' && c <= '9')) {
        NUMBER_AT.lastIndex = i;
        const m = NUMBER_AT.exec(s);
        if (m) {
          out.push(tok('LIT', m[0], { value: Number(m[0]) }));
          i += m[0].length;
          continue;
        }
      }
      PATH_AT.lastIndex = i;
      const pm = PATH_AT.exec(s);
      if (!pm) throw new Error("Unexpected character '" + c + "'");
      const word = pm[0];
      const upper = word.toUpperCase();
      i += word.length;
      if (upper === 'AND' || upper === 'OR' || upper === 'NOT' || upper === 'IN') out.push(tok(upper, word));
      else if (upper === 'TRUE' || upper === 'FALSE') out.push(tok('LIT', word, { value: upper === 'TRUE' }));
      else if (upper === 'NULL') out.push(tok('LIT', word, { value: null }));
      else if (hasOwn.call(WORD_OPS, upper)) out.push(tok('OP', word, { op: WORD_OPS[upper] }));
      else if (upper === 'IS') {
        IS_TAIL_AT.lastIndex = i;
        const im = IS_TAIL_AT.exec(s);
        if (!im) throw new Error('Expected NULL or NOT NULL after IS');
        out.push(tok(im[1] ? 'IS_NULL' : 'IS_NOT_NULL', word + im[0]));
        i += im[0].length;
      } else out.push(tok('IDENT', word, { path: word }));
    }
    return out;
  }

  // Steps of a field path, cut once per distinct path text.
  const stepCache = new Map();
  const STEP_AT = /[A-Za-z_$][A-Za-z0-9_$]*|\[(\d+)\]|\["([^"]+)"\]|\['([^']+)'\]/y;

  function pathSteps(p) {
    let steps = stepCache.get(p);
    if (steps) return steps;
    steps = [];
    let i = 0;
    while (i < p.length) {
      STEP_AT.lastIndex = i;
      const m = STEP_AT.exec(p);
      if (!m) {
        i++;
        continue;
      }
      if (m[1] !== undefined) steps.push({ kind: 'index', index: Number(m[1]) });
      else if (m[2] !== undefined || m[3] !== undefined) steps.push({ kind: 'quoted', name: m[2] !== undefined ? m[2] : m[3] });
      else steps.push({ kind: 'name', name: m[0] });
      i += m[0].length;
    }
    if (stepCache.size > 500) stepCache.clear();
    stepCache.set(p, steps);
    return steps;
  }

  function resolveQueryField(item, rawPath) {
    if (isMissing(item)) return undefined;
    let p = String(rawPath == null ? '' : rawPath).trim();
    if (p === '$') return item;
    if (p.startsWith('$.')) p = p.slice(2);
    const steps = pathSteps(p);
    if (!steps.length) return undefined;
    let cur = item;
    for (let k = 0; k < steps.length; k++) {
      if (isMissing(cur)) return undefined;
      const st = steps[k];
      if (st.kind === 'name' && st.name === 'length' && (Array.isArray(cur) || typeof cur === 'string')) {
        cur = cur.length;
      } else if (st.kind === 'quoted') {
        cur = typeof cur === 'object' && hasOwn.call(cur, st.name) ? cur[st.name] : undefined;
      } else if (st.kind === 'index') {
        cur = Array.isArray(cur) && st.index < cur.length ? cur[st.index] : undefined;
      } else {
        cur = typeof cur === 'object' && !Array.isArray(cur) && hasOwn.call(cur, st.name) ? cur[st.name] : undefined;
      }
    }
    return cur;
  }

  const regexCache = new Map();

  function regexFor(pattern) {
    if (regexCache.has(pattern)) return regexCache.get(pattern);
    let re = null;
    try {
      re = new RegExp(pattern, 'i');
    } catch (e) {
      re = null;
    }
    if (regexCache.size > 100) regexCache.clear();
    regexCache.set(pattern, re);
    return re;
  }

  function sameTypeAndValue(a, b) {
    return typeof a === typeof b && a === b;
  }

  function compareScalarValues(a, op, b) {
    if (isMissing(a)) return op === '!=' || op === '!==';
    switch (op) {
      case '===': return sameTypeAndValue(a, b);
      case '!==': return !sameTypeAndValue(a, b);
      case '==':
      case '=':
        if (typeof a === 'string' && typeof b === 'string') return a.toLowerCase() === b.toLowerCase();
        return sameTypeAndValue(a, b);
      case '!=':
        if (typeof a === 'string' && typeof b === 'string') return a.toLowerCase() !== b.toLowerCase();
        return !sameTypeAndValue(a, b);
      case '>':
      case '>=':
      case '<':
      case '<=': {
        let x = a;
        let y = b;
        if (typeof a !== 'number' || typeof b !== 'number') {
          x = textOf(a);
          y = textOf(b);
        }
        if (op === '>') return x > y;
        if (op === '>=') return x >= y;
        if (op === '<') return x < y;
        return x <= y;
      }
      case 'contains': return textOf(a).toLowerCase().includes(textOf(b).toLowerCase());
      case 'starts': return textOf(a).toLowerCase().startsWith(textOf(b).toLowerCase());
      case 'ends': return textOf(a).toLowerCase().endsWith(textOf(b).toLowerCase());
      case '~=': {
        const re = regexFor(textOf(b));
        return re ? re.test(textOf(a)) : false;
      }
      default: return false;
    }
  }

  function looseEquals(a, b) {
    return compareScalarValues(a, '==', b);
  }

  // One comparison of a field with an operand, with the null and array rules.
  function compareField(left, path, op, right) {
    if (right === null) {
      if (op === '==' || op === '=' || op === '===') return isMissing(left);
      if (op === '!=' || op === '!==') return !isMissing(left);
    }
    if (Array.isArray(left) && !/\.length$/.test(path)) {
      if (op === '!=' || op === '!==') return !left.some(function (el) { return looseEquals(el, right); });
      return left.some(function (el) { return compareScalarValues(el, op, right); });
    }
    return compareScalarValues(left, op, right);
  }

  function operandGetter(t) {
    if (t.type === 'LIT') {
      const v = t.value;
      return function () { return v; };
    }
    const p = t.path;
    return function (item) { return resolveQueryField(item, p); };
  }

  // Recursive descent over the token list; the nesting of an expression is bounded by the
  // length of what the user typed.
  function parseTokens(tokens) {
    let pos = 0;
    const peek = function () { return tokens[pos]; };

    function parseOr() {
      let left = parseAnd();
      while (peek() && peek().type === 'OR') {
        pos++;
        const a = left;
        const b = parseAnd();
        left = function (item, idx) { return a(item, idx) || b(item, idx); };
      }
      return left;
    }

    function parseAnd() {
      let left = parseNot();
      while (peek() && peek().type === 'AND') {
        pos++;
        const a = left;
        const b = parseNot();
        left = function (item, idx) { return a(item, idx) && b(item, idx); };
      }
      return left;
    }

    function parseNot() {
      if (peek() && peek().type === 'NOT') {
        pos++;
        const inner = parseNot();
        return function (item, idx) { return !inner(item, idx); };
      }
      return parsePrimary();
    }

    function parsePrimary() {
      const t = peek();
      if (!t) throw new Error('Incomplete expression');
      if (t.type === 'LPAREN') {
        pos++;
        const inner = parseOr();
        if (!peek() || peek().type !== 'RPAREN') throw new Error("Missing closing ')'");
        pos++;
        return inner;
      }
      if (t.type !== 'IDENT') throw new Error('Expected field name, got ' + t.text);
      pos++;
      const path = t.path;
      const next = peek();
      if (!next || next.type === 'AND' || next.type === 'OR' || next.type === 'RPAREN') {
        return function (item) { return !!resolveQueryField(item, path); };
      }
      if (next.type === 'IS_NULL' || next.type === 'IS_NOT_NULL') {
        pos++;
        const wantNull = next.type === 'IS_NULL';
        return function (item) { return isMissing(resolveQueryField(item, path)) === wantNull; };
      }
      if (next.type === 'IN') {
        pos++;
        const open = peek();
        if (!open || (open.type !== 'LPAREN' && open.type !== 'LBRACK')) throw new Error("Expected '(' or '[' after IN");
        pos++;
        const closer = open.type === 'LPAREN' ? 'RPAREN' : 'RBRACK';
        const getters = [];
        for (;;) {
          const x = peek();
          if (!x) throw new Error('Unclosed IN list');
          if (x.type === closer) {
            pos++;
            break;
          }
          if (x.type === 'COMMA') {
            pos++;
            continue;
          }
          if (x.type !== 'LIT' && x.type !== 'IDENT') throw new Error('Unclosed IN list');
          getters.push(operandGetter(x));
          pos++;
        }
        return function (item) {
          const v = resolveQueryField(item, path);
          const listed = getters.map(function (g) { return g(item); });
          const hit = function (el) { return listed.some(function (w) { return looseEquals(el, w); }); };
          return Array.isArray(v) ? v.some(hit) : hit(v);
        };
      }
      if (next.type === 'OP') {
        pos++;
        const operand = peek();
        if (!operand) throw new Error('Expected value');
        if (operand.type !== 'LIT' && operand.type !== 'IDENT') throw new Error('Unexpected token ' + operand.text);
        pos++;
        const op = next.op;
        const get = operandGetter(operand);
        return function (item) { return compareField(resolveQueryField(item, path), path, op, get(item)); };
      }
      throw new Error('Unexpected operator ' + next.text);
    }

    const pred = parseOr();
    if (pos < tokens.length) throw new Error("Unexpected '" + tokens[pos].text + "'");
    return pred;
  }

  const LIMIT_AT_END = /(^|\s)limit\s+(\d+)$/i;
  const SORT_AT_END = /(^|\s)(?:order\s*by|sort)\s+([-+]?[A-Za-z_$][A-Za-z0-9_$.[\]]*)(?:\s+(asc|desc))?$/i;
  const QUOTED = /"(?:\\[\s\S]|[^"\\])*"|'(?:\\[\s\S]|[^'\\])*'/g;
  const SYMBOL_OPS = /===|!==|==|!=|>=|<=|~=|&&|\|\||<|>|(^|[^<>!=])=(?!=)/;
  const WORD_OP = /(^|[^A-Za-z0-9_$])(and|or|is\s+not\s+null|is\s+null|contains|starts|startswith|ends|endswith|in)(?![A-Za-z0-9_$])/i;

  function acceptAll() {
    return true;
  }

  function parseSmartJsonQuery(rawInput) {
    const input = String(rawInput == null ? '' : rawInput).trim();
    if (input === '') return { mode: 'none', textQuery: '' };
    let rest = input;
    let explicit = false;
    if (rest[0] === '?') {
      explicit = true;
      rest = rest.slice(1).trim();
    } else if (/^where\s/i.test(rest)) {
      explicit = true;
      rest = rest.slice(5).trim();
    }
    let limit = null;
    let sortField = null;
    let sortAsc = true;
    for (let pass = 0; pass < 2; pass++) {
      const lm = LIMIT_AT_END.exec(rest);
      if (lm) {
        limit = Math.max(1, parseInt(lm[2], 10));
        rest = rest.slice(0, lm.index).trim();
      }
      const sm = SORT_AT_END.exec(rest);
      if (sm) {
        let field = sm[2];
        const word = (sm[3] || '').toLowerCase();
        if (field[0] === '-') sortAsc = false;
        else if (field[0] === '+') sortAsc = true;
        else sortAsc = word !== 'desc';
        if (field[0] === '-' || field[0] === '+') field = field.slice(1);
        sortField = field;
        rest = rest.slice(0, sm.index).trim();
      }
    }
    const blanked = rest.replace(QUOTED, '""');
    const hasOperator = SYMBOL_OPS.test(blanked) || WORD_OP.test(blanked);
    if (!explicit && sortField === null && limit === null && !hasOperator) {
      return { mode: 'text', textQuery: input.toLowerCase() };
    }
    const base = { mode: 'expr', predicate: acceptAll, sortField: sortField, sortAsc: sortAsc, limit: limit, textQuery: '' };
    if (rest === '') return base;
    try {
      base.predicate = parseTokens(tokenizeQueryExpr(rest));
      return base;
    } catch (err) {
      const msg = err && err.message ? String(err.message) : '';
      return { mode: 'incomplete', error: msg || 'Incomplete expression', textQuery: '' };
    }
  }

  function compareQuerySort(va, vb, asc) {
    if (va === vb) return 0;
    const ma = isMissing(va);
    const mb = isMissing(vb);
    if (ma && mb) return 0;
    if (ma) return 1;
    if (mb) return -1;
    let c;
    if (typeof va === 'number' && typeof vb === 'number') c = va < vb ? -1 : (va > vb ? 1 : 0);
    else c = collator ? collator.compare(textOf(va), textOf(vb)) : (textOf(va) < textOf(vb) ? -1 : (textOf(va) > textOf(vb) ? 1 : 0));
    return asc ? c : -c;
  }

  // Stable sort of entries by one key per entry, resolved once before sorting.
  function sortByKey(entries, keyOf, asc) {
    const keyed = entries.map(function (e, i) { return { e: e, k: keyOf(e), i: i }; });
    keyed.sort(function (x, y) { return compareQuerySort(x.k, y.k, asc) || x.i - y.i; });
    return keyed.map(function (x) { return x.e; });
  }

  // Applies an "expr" query to the items of one array: the passing items with their
  // indices, sorted and cut as the query says.
  function applyQueryToArray(arr, q) {
    let out = [];
    for (let i = 0; i < arr.length; i++) {
      if (q.predicate(arr[i], i)) out.push({ index: i, item: arr[i] });
    }
    if (q.sortField !== null && q.sortField !== undefined) {
      const f = q.sortField;
      out = sortByKey(out, function (e) { return resolveQueryField(e.item, f); }, q.sortAsc);
    }
    if (q.limit !== null && q.limit !== undefined && out.length > q.limit) out = out.slice(0, q.limit);
    return out;
  }

  function isPlainObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function findPrimaryObjectArray(rootVal, depth) {
    const d = depth || 0;
    if (Array.isArray(rootVal)) return rootVal.length && isPlainObject(rootVal[0]) ? rootVal : null;
    if (!isPlainObject(rootVal) || d >= 3) return null;
    const keys = Object.keys(rootVal);
    for (let i = 0; i < keys.length; i++) {
      const found = findPrimaryObjectArray(rootVal[keys[i]], d + 1);
      if (found) return found;
    }
    return null;
  }

  function quoteQueryText(s) {
    return '"' + s.replace(/["\\]/g, '\\$&') + '"';
  }

  function generateSchemaQuerySuggestions(rootVal) {
    const primary = findPrimaryObjectArray(rootVal, 0);
    let sample = null;
    if (primary) sample = primary[0];
    else if (isPlainObject(rootVal)) sample = rootVal;
    if (!sample) return [];
    const slot = { str: null, num: null, bool: null, nul: null, arr: null };
    Object.keys(sample).forEach(function (k) {
      if (!IDENT.test(k)) return;
      const v = sample[k];
      if (typeof v === 'string' && v.length >= 1 && v.length <= 28 && !slot.str) slot.str = [k, v];
      else if (typeof v === 'number' && !slot.num) slot.num = [k, v];
      else if (typeof v === 'boolean' && !slot.bool) slot.bool = [k, v];
      else if (v === null && !slot.nul) slot.nul = [k, v];
      else if (Array.isArray(v) && !slot.arr) slot.arr = [k, v];
    });
    const chips = [];
    if (slot.str) chips.push(slot.str[0] + ' == ' + quoteQueryText(slot.str[1]));
    if (slot.num) chips.push(slot.num[0] + ' >= ' + String(slot.num[1]));
    if (slot.bool) chips.push(slot.bool[0] + ' == ' + String(slot.bool[1]));
    if (slot.nul && chips.length < 4) chips.push(slot.nul[0] + ' != null');
    if (slot.arr && chips.length < 4) chips.push(slot.arr[0] + '.length > 0');
    if (primary) {
      if (slot.num) chips.push('sort -' + slot.num[0] + ' limit 20');
      else if (chips.length < 4) chips.push('limit 25');
    }
    return chips.slice(0, 5);
  }

  Object.assign(L, {
    parseSmartJsonQuery: parseSmartJsonQuery,
    tokenizeQueryExpr: tokenizeQueryExpr,
    resolveQueryField: resolveQueryField,
    compareScalarValues: compareScalarValues,
    compareQuerySort: compareQuerySort,
    sortByKey: sortByKey,
    applyQueryToArray: applyQueryToArray,
    findPrimaryObjectArray: findPrimaryObjectArray,
    generateSchemaQuerySuggestions: generateSchemaQuerySuggestions,
    queryValueText: textOf,
    isPlainObject: isPlainObject,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
