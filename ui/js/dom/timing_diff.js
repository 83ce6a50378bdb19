// The "Timing" and "Diff" sub-tabs: the waterfall of one exchange's phases, and the diff of
// a compare's two responses or of a pinned baseline against the current response.
const TimingDiff = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { h } = Core;

  function renderTimingWaterfall(container, resp) {
    const m = Logic.waterfallModel(resp);
    const wrap = h('div', { className: 'wf-wrap', id: 'timingWaterfall' });
    wrap.appendChild(h('div', { className: 'wf-meta-grid' }, m.stats.map(function (s) {
      return h('div', { className: 'wf-stat' }, [h('div', { className: 'wf-stat-lbl', text: s.label }),
        h('div', { className: 'wf-stat-val', text: s.value, title: s.title || null })]);
    })));
    const card = h('div', { className: 'wf-card' });
    m.phases.forEach(function (p) {
      const dot = h('span', { className: 'wf-dot' });
      dot.style.background = p.color;
      const track = h('div', { className: 'wf-track' });
      if (p.bar) {
        const barEl = h('div', { className: 'wf-bar' });
        barEl.style.left = p.startPct + '%';
        barEl.style.width = p.widthPct + '%';
        barEl.style.background = p.color;
        track.appendChild(barEl);
      }
      card.appendChild(h('div', { className: 'wf-row' }, [h('div', { className: 'wf-label' }, [dot, h('span', { text: p.label })]), track,
        h('div', { className: 'wf-time', text: p.timeText })]));
    });
    card.appendChild(h('div', { className: 'wf-row wf-total' }, [h('div', { className: 'wf-label', text: 'Total Duration' }),
      h('div', { className: 'wf-cert', text: m.certSubject, title: m.certSubject || null }), h('div', { className: 'wf-time', text: m.totalText })]));
    wrap.appendChild(card);
    container.appendChild(wrap);
  }

  function diffSides(tab) {
    const c = tab.compareResult;
    if (c && c.ok === true && c.left && c.right) {
      return { leftName: String(c.left.name == null ? '' : c.left.name), rightName: String(c.right.name == null ? '' : c.right.name),
        left: c.left.response, right: c.right.response };
    }
    if (tab.pinnedResponse && tab.response) {
      return { leftName: 'Pinned Baseline', rightName: 'Current Response', left: tab.pinnedResponse, right: tab.response };
    }
    return null;
  }

  function renderDiffPane(container, tab) {
    if (tab.comparingNow) {
      container.appendChild(h('div', { className: 'quiet-empty sending', id: 'diffRunning' }, [h('span', { className: 'spinner' }),
        h('span', { text: 'Running parallel requests across environments...' })]));
      return;
    }
    const c = tab.compareResult;
    if (c && c.ok !== true) {
      container.appendChild(h('div', { className: 'err-banner error-banner selectable', id: 'diffError', text: 'Compare failed: ' + String(c.error || 'Compare failed') }));
      return;
    }
    if (c && (!c.left || !c.left.ok || !c.right || !c.right.ok)) {
      container.appendChild(h('div', { className: 'err-banner error-banner selectable', id: 'diffError', text: Logic.compareBannerText(c) }));
      return;
    }
    const sides = diffSides(tab);
    if (!sides || !sides.left || !sides.right) {
      container.appendChild(h('div', { className: 'quiet-empty diff-empty' }, [h('span', { text: 'Compare two environments or pin a baseline response' }),
        h('button', { className: 'btn btn-subtle', type: 'button', text: 'Compare Environments...', onclick: CompareDialog.openCompareModal })]));
      return;
    }
    const mode = tab.diffFilterMode === 'all' ? 'all' : 'changes';
    const delta = Logic.durationDelta(sides.left, sides.right);
    // Each side one piece of text: the bar's gap falls only between the pieces.
    const meta = h('div', { className: 'diff-meta-bar mono' }, [
      h('span', { className: 'diff-side' }, [
        h('b', { text: sides.leftName }), ' (' + sides.left.status + ' • ' + sides.left.duration_ms + 'ms)',
      ]),
      h('span', { className: 'diff-vs', text: ' vs ' }),
      h('span', { className: 'diff-side' }, [
        h('b', { text: sides.rightName }), ' (' + sides.right.status + ' • ' + sides.right.duration_ms + 'ms, ',
        h('span', { className: delta.slower ? 'diff-slower' : 'diff-faster', text: delta.text + 'ms' }), ')',
      ]),
    ]);
    const tools = h('span', { className: 'diff-tools' }, [
      RequestPane.segmentedControl([['changes', 'Changes Only'], ['all', 'All Fields']], mode, function (m) {
        tab.diffFilterMode = m;
        ResponsePane.renderResponsePane();
      }),
      h('button', { className: 'btn btn-subtle btn-xs', type: 'button', text: 'Compare Env', onclick: CompareDialog.openCompareModal }),
    ]);
    meta.appendChild(tools);
    container.appendChild(meta);
    const area = h('div', { className: 'diff-scroll selectable', id: 'diffArea' });
    container.appendChild(area);

    const pl = sides.left.is_json ? Logic.getParsedJson(sides.left) : { ok: false };
    const pr = sides.right.is_json ? Logic.getParsedJson(sides.right) : { ok: false };
    const table = h('table', { className: 'diff-table selectable' });
    const tbody = h('tbody');
    if (pl.ok && pr.ok) {
      const shown = Logic.diffEntriesShown(Logic.computeJsonAstDiff(pl.value, pr.value), mode);
      if (!shown.rows.length) {
        area.appendChild(h('div', { className: 'diff-identical', text: 'Identical JSON payloads (0 differences)' }));
        return;
      }
      table.appendChild(h('thead', null, [h('tr', null, [h('th', { className: 'diff-sign' }), h('th', { text: 'JSONPath' }),
        h('th', { text: sides.leftName }), h('th', { text: sides.rightName })])]));
      const signs = { add: ['+', 'diff-add'], rem: ['−', 'diff-rem'], chg: ['~', 'diff-chg'], same: ['=', 'diff-same'] };
      shown.rows.forEach(function (e) {
        const sign = signs[e.kind];
        tbody.appendChild(h('tr', { className: e.kind === 'same' ? '' : 'diff-row-' + e.kind }, [
          h('td', { className: 'diff-sign ' + sign[1], text: sign[0] }), h('td', { className: 'diff-path', text: e.path }),
          h('td', { className: 'diff-left', text: e.left }), h('td', { className: 'diff-right', text: e.right })]));
      });
    } else {
      Logic.lineDiffRows(Logic.getPrettyText(sides.left), Logic.getPrettyText(sides.right), mode).forEach(function (r) {
        tbody.appendChild(h('tr', { className: r.changed ? 'diff-row-chg' : '' }, [h('td', { className: 'diff-sign', text: String(r.num) }),
          h('td', { className: 'diff-left', text: r.left }), h('td', { className: 'diff-right', text: r.right })]));
      });
    }
    table.appendChild(tbody);
    area.appendChild(table);
  }

  return { renderDiffPane, renderTimingWaterfall };
})();
