/*
 * Holds the page's script as one string literal and hands it out. In the script, recv parses each
 * message from the host and sends it on: patch operations to applyOne one by one, scripts to
 * runScript, while focus and rectangle requests are answered through reply. The maps nodes and ids
 * tie DOM nodes to numbers chosen by the host, with 1 entered beforehand for the body, and
 * listeners keeps what unlisten needs to detach a handler. Messages back go out through
 * window.__svPost. The script reads document.body as it starts and posts ready last, so the body
 * must exist before it is loaded.
 */
#include "ui/page_bridge.h"

namespace ui {
namespace {

// Keep in step with test_host.cpp: the same table of cases runs through both.
constexpr std::string_view kBridge = R"JS((() => {
  'use strict';
  const SVG = 'http://www.w3.org/2000/svg';
  const PROPS = new Set(['value', 'checked', 'selected', 'disabled', 'muted', 'volume', 'currentTime',
                         'scrollTop', 'scrollLeft', 'indeterminate']);
  // Keep in step with allowed_attribute in node.cpp.
  const ADDRESSES = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'poster', 'data', 'background',
                             'cite', 'ping']);
  function scriptAddress(value) {
    let scheme = '';
    for (const c of value) {
      if (c.charCodeAt(0) <= 0x20) continue;
      scheme += c.toLowerCase();
      if (c === ':' || scheme.length > 16) break;
    }
    if (scheme === 'javascript:' || scheme === 'vbscript:') return true;
    if (scheme !== 'data:') return false;
    let type = '';
    for (const c of value.slice(value.indexOf(':') + 1)) {
      if (c.charCodeAt(0) <= 0x20) continue;
      if (c === ';' || c === ',') break;
      type += c.toLowerCase();
    }
    return type !== '' && !/^(image|audio|video)\//.test(type);
  }
  function allowedAttribute(name, value) {
    const n = name.toLowerCase();
    if (n.startsWith('on') || n === 'srcdoc') return false;
    return !ADDRESSES.has(n) || !scriptAddress(value);
  }
  const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source',
                        'track', 'wbr']);
  const nodes = new Map([[1, document.body]]);
  const ids = new WeakMap([[document.body, 1]]);
  const listeners = new Map();
  const raw = (text) => window.__svPost(text);
  const post = (m) => raw(JSON.stringify(m));
  const errorText = (err) => String(err && err.message !== undefined ? err.message : err);

  function node(id) {
    const n = nodes.get(id);
    if (!n) throw new Error('no node ' + id);
    return n;
  }
  function register(id, n) {
    nodes.set(id, n);
    ids.set(n, id);
  }
  function forget(root) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ALL);
    let n = root;
    do {
      const id = ids.get(n);
      if (id !== undefined) {
        dropListeners(id);
        nodes.delete(id);
      }
    } while ((n = walker.nextNode()));
  }

  // Each drop, and each change of a file input, gets a number, the same at
  // every listener it bubbles to: the host knows the files' paths, and
  // gives them to that one event only.
  let numbered = 0;
  const eventNumbers = new WeakMap();
  function eventNumber(e) {
    if (!eventNumbers.has(e)) eventNumbers.set(e, ++numbered);
    return eventNumbers.get(e);
  }

  const mods = (e) => ({shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey, meta: e.metaKey});
  // Mouse events also say where the pointer is within the element that
  // listens (el), measured from its bounding rectangle, whatever child was hit.
  function payload(type, e, el) {
    switch (type) {
      case 'click': case 'dblclick': case 'mousedown': case 'mousemove': case 'mouseup': case 'mouseenter':
      case 'mouseleave': case 'contextmenu': {
        const r = el.getBoundingClientRect();
        return Object.assign({x: e.clientX, y: e.clientY, buttons: e.buttons, button: e.button,
                              ex: e.clientX - r.left, ey: e.clientY - r.top}, mods(e));
      }
      case 'wheel':
        return Object.assign({dx: e.deltaX, dy: e.deltaY, x: e.clientX, y: e.clientY}, mods(e));
      case 'dragenter': case 'dragover': case 'dragleave':
        return Object.assign({x: e.clientX, y: e.clientY}, mods(e));
      case 'drop':
        return Object.assign({x: e.clientX, y: e.clientY}, mods(e), {drop: eventNumber(e)});
      case 'keydown':
        return Object.assign({key: e.key, code: e.code}, mods(e), {repeat: e.repeat});
      case 'input': case 'change': {
        const t = e.target;
        const data = {value: t && typeof t.value === 'string' ? t.value : ''};
        if (type === 'change' && t instanceof HTMLInputElement && t.type === 'file') data.chosen = eventNumber(e);
        return data;
      }
      default:
        return {};
    }
  }

  const need = (n, held) => n === 'any' || (n === 'held') === held;
  const listed = (list, v) => !list || list.length === 0 || list.includes(v);
  function matchRule(rules, e) {
    for (const r of rules)
      if (listed(r.codes, e.code) && listed(r.keys, e.key) && need(r.command, e.ctrlKey || e.metaKey) &&
          need(r.shift, e.shiftKey) && need(r.alt, e.altKey))
        return r;
    return null;
  }

  function dropListeners(id) {
    const map = listeners.get(id);
    if (!map) return;
    for (const type of Array.from(map.keys())) unlisten(id, type);
    listeners.delete(id);
  }
  function unlisten(id, type) {
    const map = listeners.get(id);
    const rec = map && map.get(type);
    if (!rec) return;
    if (rec.observer) rec.observer.disconnect();
    else rec.target.removeEventListener(type, rec.handler);
    map.delete(type);
  }
  function listen(op) {
    const el = node(op.id);
    unlisten(op.id, op.event);
    const type = op.event;
    let rec;
    if (type === 'resize') {
      // The observer reports the first size at once; only changes count.
      let first = true;
      const observer = new ResizeObserver(() => {
        if (first) { first = false; return; }
        if (nodes.has(op.id)) post({t: 'event', node: op.id, event: 'resize', data: {prevented: false}});
      });
      observer.observe(el);
      rec = {observer};
    } else {
      const handler = (e) => {
        let stop = op.stop, prevent = op.prevent;
        if (type === 'keydown' && op.rules) {
          const r = matchRule(op.rules, e);
          if (r) { if (r.prevent) prevent = true; if (r.stop) stop = true; }
        }
        if (prevent) e.preventDefault();
        if (stop) e.stopPropagation();
        const data = payload(type, e, el);
        data.prevented = e.defaultPrevented;
        post({t: 'event', node: op.id, event: type, data});
      };
      el.addEventListener(type, handler, {passive: false});
      rec = {target: el, handler};
    }
    if (!listeners.has(op.id)) listeners.set(op.id, new Map());
    listeners.get(op.id).set(type, rec);
  }

  function applyOne(op) {
    switch (op.op) {
      case 'create':
        register(op.id, op.ns === 'svg' ? document.createElementNS(SVG, op.tag) : document.createElement(op.tag));
        break;
      case 'text': register(op.id, document.createTextNode(op.text)); break;
      case 'set_text': node(op.id).data = op.text; break;
      case 'attr':
        if (!allowedAttribute(op.name, op.value)) throw new Error('attribute refused: ' + op.name);
        node(op.id).setAttribute(op.name, op.value);
        break;
      case 'remove_attr': node(op.id).removeAttribute(op.name); break;
      case 'prop': {
        if (!PROPS.has(op.name)) throw new Error('property refused: ' + op.name);
        const el = node(op.id);
        // A property no longer set goes back to its neutral value; numbers
        // (volume, currentTime, scroll offsets) are simply left alone, as
        // forgetting them must not mute or rewind anything.
        if (op.value !== null) el[op.name] = op.value;
        else if (typeof el[op.name] === 'boolean') el[op.name] = false;
        else if (typeof el[op.name] !== 'number') el[op.name] = '';
        break;
      }
      case 'insert': {
        const before = op.before === null || op.before === undefined ? null : node(op.before);
        node(op.parent).insertBefore(node(op.id), before);
        break;
      }
      case 'remove': {
        const n = node(op.id);
        n.remove();
        forget(n);
        break;
      }
      case 'listen': listen(op); break;
      case 'unlisten': unlisten(op.id, op.event); break;
      default: throw new Error('unknown operation ' + op.op);
    }
  }

  function reply(id, ok, value) {
    let text;
    try {
      text = JSON.stringify(ok ? {t: 'reply', id, ok: true, value: value === undefined ? null : value}
                               : {t: 'reply', id, ok: false, error: value});
    } catch (err) {
      text = JSON.stringify({t: 'reply', id, ok: false, error: 'the value cannot be sent: ' + errorText(err)});
    }
    raw(text);
  }

  const AsyncFunction = (async () => {}).constructor;
  function runScript(id, js) {
    const fail = (err) => {
      if (id) reply(id, false, errorText(err));
      else post({t: 'error', message: 'script: ' + errorText(err)});
    };
    let fn;
    try { fn = new AsyncFunction('send', js); } catch (err) { fail(err); return; }
    const send = (v) => {
      if (!id) return;
      try { post({t: 'send', id, value: v === undefined ? null : v}); } catch (err) { fail(err); }
    };
    fn(send).then((v) => { if (id) reply(id, true, v); }, fail);
  }

  function connected(id) {
    const n = nodes.get(id);
    return n && n.isConnected ? n : null;
  }

  function recv(text) {
    const m = JSON.parse(text);
    switch (m.t) {
      case 'patch':
        for (const op of m.ops) {
          try { applyOne(op); } catch (err) { post({t: 'error', message: op.op + ': ' + errorText(err)}); }
        }
        break;
      case 'eval': runScript(m.id, m.js); break;
      case 'focus': {
        const n = connected(m.node);
        if (!n || typeof n.focus !== 'function') { reply(m.id, false, 'the element is not on the page'); break; }
        n.focus();
        reply(m.id, true, null);
        break;
      }
      case 'rect': {
        const n = connected(m.node);
        if (!n || typeof n.getBoundingClientRect !== 'function') {
          reply(m.id, false, 'the element is not on the page');
          break;
        }
        const r = n.getBoundingClientRect();
        reply(m.id, true, {x: r.x, y: r.y, width: r.width, height: r.height});
        break;
      }
    }
  }

  const esc = (s, attr) => {
    s = s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    return attr ? s.replace(/"/g, '&quot;') : s;
  };
  function serialize(n) {
    if (n.nodeType === 3) return esc(n.data, false);
    if (n.nodeType !== 1) return '';
    const tag = n.localName;
    const attrs = Array.from(n.attributes, (a) => [a.name, a.value]).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    let s = '<' + tag + attrs.map(([k, v]) => ' ' + k + '="' + esc(v, true) + '"').join('') + '>';
    if (VOID.has(tag) && n.namespaceURI !== SVG) return s;
    for (const c of n.childNodes) s += serialize(c);
    return s + '</' + tag + '>';
  }

  // The host shows the system's file chooser itself and cannot see the
  // input that asked for it: the page names what the input accepts as it is
  // clicked (by the user, its label or a script), before the engine asks.
  document.addEventListener('click', (e) => {
    const t = e.target;
    if (t instanceof HTMLInputElement && t.type === 'file') post({t: 'chooser', accept: t.accept});
  }, true);

  window.__sv = {
    recv,
    node: (id) => nodes.get(id),
    html: () => Array.from(document.body.childNodes, serialize).join(''),
  };
  post({t: 'ready'});
})();
)JS";

}  // namespace

// The view covers a literal with static storage, so it stays valid for the whole program and
// nobody has to free or copy it. The script must not contain the raw string's closing sequence (a
// parenthesis, JS and a quote), which would end the literal early. An operation that throws is
// reported as an error message and the patch goes on with the next one, so a refused attribute
// does not hold back the operations after it. Removing a node also forgets the numbers and
// listeners of everything below it, so the host sends one removal per topmost node.
std::string_view page_bridge_script() { return kBridge; }

}  // namespace ui
