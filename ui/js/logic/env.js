// Environments as the chrome bar and the resolved-URL line show them.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  function findEnvironment(environments, id) {
    if (!id || !Array.isArray(environments)) return null;
    for (let i = 0; i < environments.length; i++) {
      if (environments[i] && environments[i].id === id) return environments[i];
    }
    return null;
  }

  // Variables that take part in substitution: enabled, with a key that is not blank.
  function enabledVarCount(env) {
    const vars = env && Array.isArray(env.variables) ? env.variables : [];
    return vars.filter(function (v) {
      return v && v.enabled && String(v.key == null ? '' : v.key).trim() !== '';
    }).length;
  }

  function envTriggerModel(environments, activeEnvId) {
    const env = findEnvironment(environments, activeEnvId);
    return env ? { active: true, label: String(env.name == null ? '' : env.name) }
               : { active: false, label: 'No Environment' };
  }

  function envMenuModel(environments, activeEnvId) {
    const list = Array.isArray(environments) ? environments : [];
    const items = [{ kind: 'none', label: 'No Environment', selected: !activeEnvId }];
    list.forEach(function (env) {
      items.push({
        kind: 'env',
        id: env.id,
        label: String(env.name == null ? '' : env.name),
        count: enabledVarCount(env),
        selected: !!activeEnvId && env.id === activeEnvId,
      });
    });
    items.push({ kind: 'sep' });
    items.push({ kind: 'edit', label: 'Edit Environments...' });
    return items;
  }

  // The preview is only worth a call when some field holds a placeholder.
  function requestNeedsPreview(req) {
    return JSON.stringify(req == null ? null : req).indexOf('{{') >= 0;
  }

  // The request as the preview should judge it: a body part the body mode does not send
  // holds no placeholder that could be missing. A WebSocket keeps its message.
  function requestAsSent(req) {
    if (!req || !req.body || req.method === 'WS') return req;
    const type = req.body.body_type || 'none';
    const body = Object.assign({}, req.body, {
      raw: type === 'json' || type === 'raw_text' ? req.body.raw : '',
      url_encoded: type === 'form_url_encoded' ? req.body.url_encoded : [],
      multipart: type === 'multipart' ? req.body.multipart : [],
    });
    return Object.assign({}, req, { body: body });
  }

  // What the resolved-URL line shows for a preview reply.
  function previewLineModel(reply) {
    const r = reply || {};
    const names = Array.isArray(r.unresolved_vars) ? r.unresolved_vars : [];
    if (names.length > 0) {
      return {
        kind: 'missing',
        className: 'resolved-line missing',
        prefix: 'Unresolved: ',
        names: names.map(function (n) { return '{{' + n + '}}'; }).join(', '),
      };
    }
    if (typeof r.resolved_url === 'string' && r.resolved_url !== '') {
      return { kind: 'resolved', className: 'resolved-line', text: '→ ' + r.resolved_url };
    }
    return { kind: 'hidden' };
  }

  // The line while an edit of the environments is not saved: the backend would resolve from
  // older values.
  function notResolvedLineModel(why) {
    return { kind: 'text', className: 'resolved-line missing', text: 'Not resolved: ' + why };
  }

  Object.assign(L, {
    findEnvironment: findEnvironment,
    enabledVarCount: enabledVarCount,
    envTriggerModel: envTriggerModel,
    envMenuModel: envMenuModel,
    requestNeedsPreview: requestNeedsPreview,
    previewLineModel: previewLineModel,
    notResolvedLineModel: notResolvedLineModel,
    requestAsSent: requestAsSent,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
