// The start of a long JSON text read on its own, so that a big body's first rows can be
// drawn before the whole text is parsed. Containers still open where the text is cut are
// closed there and remembered as cut; a value cut in its middle is left out.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
  const NUMBER_CHARS = /[\d.eE+-]*/y;
  const LITERALS = [['true', true], ['false', false], ['null', null]];

  function skipBlank(text, at) {
    while (at < text.length) {
      const c = text.charCodeAt(at);
      if (c !== 32 && c !== 10 && c !== 13 && c !== 9) break;
      at++;
    }
    return at;
  }

  // End of the string starting at `at` (its opening quote), past the closing quote, or -1.
  function stringEnd(text, at) {
    for (let i = at + 1; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 34) return i + 1;
      if (c === 92) i++;
    }
    return -1;
  }

  // As JSON.parse sets a key: "__proto__" is a key like any other.
  function setKey(obj, key, value) {
    if (key === '__proto__') Object.defineProperty(obj, key, { value: value, writable: true, enumerable: true, configurable: true });
    else obj[key] = value;
  }

  // { value, cut } for the first `limit` characters of `text`: `cut` holds the containers
  // that the text goes on past. null when the start is not a JSON object or array.
  function parseJsonPrefix(text, limit) {
    try {
      return readPrefix(text.length > limit ? text.slice(0, limit) : text);
    } catch (e) {
      return null;  // an escape the cut did not shorten, yet not JSON
    }
  }

  function readPrefix(s) {
    let at = skipBlank(s, 0);
    const first = s.charAt(at);
    if (first !== '{' && first !== '[') return null;
    const top = first === '{' ? {} : [];
    const cut = new Set();
    // Each open container with the key its next value goes under.
    const stack = [{ value: top, key: null }];
    at++;
    let expectValue = true;   // after `[`, `,` or `:`
    let expectKey = first === '{';
    while (stack.length) {
      const frame = stack[stack.length - 1];
      at = skipBlank(s, at);
      if (at >= s.length) break;
      const c = s.charAt(at);
      const isArray = Array.isArray(frame.value);
      if ((c === ']' && isArray) || (c === '}' && !isArray)) {
        stack.pop();
        at++;
        expectValue = false;
        expectKey = false;
        continue;
      }
      if (!expectValue && !expectKey) {
        if (c !== ',') return null;
        at++;
        expectValue = isArray;
        expectKey = !isArray;
        continue;
      }
      if (expectKey) {
        if (c !== '"') return null;
        const end = stringEnd(s, at);
        if (end < 0) break;
        frame.key = JSON.parse(s.slice(at, end));
        at = skipBlank(s, end);
        if (at >= s.length) break;
        if (s.charAt(at) !== ':') return null;
        at++;
        expectKey = false;
        expectValue = true;
        continue;
      }
      let value;
      if (c === '{' || c === '[') {
        value = c === '{' ? {} : [];
        at++;
      } else if (c === '"') {
        const end = stringEnd(s, at);
        if (end < 0) break;
        value = JSON.parse(s.slice(at, end));
        at = end;
      } else {
        NUMBER.lastIndex = at;
        const m = NUMBER.exec(s);
        const lit = m ? null : LITERALS.find(function (l) { return s.startsWith(l[0], at); });
        const token = m ? m[0] : lit ? lit[0] : null;
        if (token === null) {
          // A literal that the cut shortened, or not JSON.
          const rest = s.slice(at);
          if (LITERALS.some(function (l) { return l[0].startsWith(rest); }) || rest === '-') break;
          return null;
        }
        // A number running into the cut may go on ("0." or "1e" cut before their digits).
        if (m) {
          NUMBER_CHARS.lastIndex = at + token.length;
          NUMBER_CHARS.exec(s);
          if (NUMBER_CHARS.lastIndex === s.length) break;
        }
        value = m ? Number(token) : lit[1];
        at += token.length;
      }
      if (isArray) frame.value.push(value);
      else setKey(frame.value, frame.key, value);
      expectValue = false;
      if (value !== null && typeof value === 'object') {
        stack.push({ value: value, key: null });
        expectValue = true;
        expectKey = !Array.isArray(value);
      }
    }
    stack.forEach(function (f) { cut.add(f.value); });
    return { value: top, cut: cut };
  }

  Object.assign(L, { parseJsonPrefix: parseJsonPrefix });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
