// The timing waterfall's geometry: the total, the throughput label, the four stat boxes
// and each phase's bar as percentages of the total.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const PHASES = [
    ['DNS Lookup', '#6366F1', 'dns_ms'],
    ['TCP Connect', '#0EA5E9', 'tcp_ms'],
    ['TLS Handshake', '#8B5CF6', 'tls_ms'],
    ['Waiting (TTFB)', '#10B981', 'ttfb_ms'],
    ['Content Download', '#F59E0B', 'download_ms'],
  ];

  function num(v) {
    const n = Number(v);
    return Number.isFinite(n) ? n : 0;
  }

  function speedLabel(sizeBytes, totalMs) {
    const kbs = (num(sizeBytes) / 1024) / (totalMs / 1000);
    return kbs >= 1024 ? (kbs / 1024).toFixed(2) + ' MB/s' : kbs.toFixed(1) + ' KB/s';
  }

  function waterfallModel(resp) {
    const r = resp || {};
    const t = r.timing && typeof r.timing === 'object' ? r.timing : {};
    let total = num(t.total_ms) || num(r.duration_ms) || 1;
    total = Math.max(0.01, total);
    const speed = speedLabel(r.size_bytes, total);
    const remote = t.remote_addr ? String(t.remote_addr) : '—';
    // Every value is its own tooltip, so that a box too narrow for it still tells it whole.
    const stats = [
      { label: 'Protocol', value: t.http_version ? String(t.http_version) : 'HTTP/1.1' },
      { label: 'Remote Address', value: remote },
      { label: 'Connection', value: t.connection_reused === true ? 'Reused Keep-Alive' : 'Fresh Handshake' },
      { label: 'Security / Speed', value: (t.tls_secured ? 'TLS Secured' : 'Plain HTTP') + ' • ' + speed },
    ].map(function (s) { return { label: s.label, value: s.value, title: s.value }; });
    let start = 0;
    const phases = PHASES.map(function (p) {
      const ms = num(t[p[2]]);
      const startPct = Math.min(98, start / total * 100);
      const widthPct = ms === 0 ? 0 : Math.max(1.2, ms / total * 100);
      start += ms;
      return { label: p[0], color: p[1], ms: ms, startPct: startPct, widthPct: Math.min(100 - startPct, widthPct), bar: ms > 0, timeText: ms.toFixed(2) + ' ms' };
    });
    return { total: total, speed: speed, stats: stats, phases: phases, totalText: total.toFixed(2) + ' ms',
      certSubject: t.tls_cert_subject ? String(t.tls_cert_subject) : '' };
  }

  Object.assign(L, { waterfallModel: waterfallModel, waterfallSpeedLabel: speedLabel });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
