'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/update_view.js');

const info = (fields) => Object.assign({
  current_version: '0.5.0', latest_version: '0.6.0', min_supported_version: '', update_available: true, force_update: false,
  published_at: '', notes_en: '', notes_vi: '', download_url: 'https://x/a.dmg', sha256: 'ABCDEF0123456789ff', size_bytes: 0,
  platform_key: 'macos_arm64',
}, fields || {});

test('versionButtonModel', () => {
  const cases = [
    ['0.5.0', undefined, { available: false, text: 'v0.5.0', title: 'Check for App Updates' }],
    ['', undefined, { available: false, text: 'v0.4.0', title: 'Check for App Updates' }],
    ['0.5.0', info({ update_available: false }), { available: false, text: 'v0.5.0', title: 'Check for App Updates' }],
    ['0.5.0', info(), { available: true, text: 'Update v0.6.0', title: 'New version v0.6.0 available — click to update' }],
  ];
  for (const [v, i, want] of cases) assert.deepEqual(L.versionButtonModel(v, i), want, JSON.stringify(i));
});

test('updateDialogState picks the first state that applies', () => {
  const cases = [
    [{ updateInstalling: true, updateChecking: true, updateError: 'x', updateInfo: info() }, 'installing'],
    [{ updateChecking: true, updateError: 'x' }, 'checking'],
    [{ updateError: 'Could not reach update server: refused', updateInfo: info() }, 'error'],
    [{}, 'current'],
    [{ updateInfo: info({ update_available: false }) }, 'current'],
    [{ updateInfo: info() }, 'available'],
    [{ updateInfo: info({ force_update: true }) }, 'available'],
  ];
  for (const [st, want] of cases) assert.equal(L.updateDialogState(st), want, JSON.stringify(st));
});

test('update texts', () => {
  const sizes = [[0, ''], [undefined, ''], [15728640, '15.0 MB'], [1048576 * 1.25, '1.3 MB'], [-5, '']];
  for (const [n, want] of sizes) assert.equal(L.updateSizeText(n), want, String(n));
  const notes = [
    [info({ notes_en: 'A\nB', notes_vi: 'V' }), 'A\nB'],
    [info({ notes_vi: 'Sửa lỗi' }), 'Sửa lỗi'],
    [info(), 'Performance improvements and bug fixes.'],
    [info({ notes_en: '<img src=x onerror=alert(1)>' }), '<img src=x onerror=alert(1)>'],
  ];
  for (const [i, want] of notes) assert.equal(L.updateNotes(i), want);
  assert.equal(L.updateCurrentLine(info()), 'Current: v0.5.0');
  assert.equal(L.updateCurrentLine(info({ size_bytes: 15728640 })), 'Current: v0.5.0 · 15.0 MB');
  assert.equal(L.updateShortDigest('ABCDEF0123456789ff'), 'SHA-256: ABCDEF012345…');
  assert.equal(L.updateShortDigest(undefined), 'SHA-256: …');
  const versions = [
    [{ updateInfo: info({ current_version: '0.5.0' }), appVersion: '0.4.9' }, '0.5.0'],
    [{ appVersion: '0.4.9' }, '0.4.9'],
    [{}, '0.4.0'],
  ];
  for (const [st, want] of versions) assert.equal(L.upToDateVersion(st), want);
});
