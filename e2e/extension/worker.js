// The test extension's service worker. It plays the part of the real
// extension without a page: it connects to the hosts, plays a rendered video
// to the video host, relays the speeds that come back to the Bluetooth host,
// and reports everything it saw to the test's server on 127.0.0.1.
'use strict';

const started = performance.now();
const now = () => Math.round((performance.now() - started) * 10) / 10;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const utf8Length = (text) => new TextEncoder().encode(text).length;

let config = null;
const trace = [];  // every event, in order, with the worker's time

function note(event) {
  event.t = now();
  trace.push(event);
  return event;
}

async function post(kind, body) {
  const response = await fetch(`http://127.0.0.1:${config.port}/${kind}`, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(body),
  });
  return response.ok;
}

// One host port with a log of what came back.
class Host {
  constructor(name) {
    this.name = name;
    this.received = [];
    this.waiters = [];
    this.disconnected = null;
    this.port = chrome.runtime.connectNative(name);
    note({host: name, event: 'connect'});
    this.port.onMessage.addListener((message) => {
      const text = JSON.stringify(message);
      // Messages are kept whole unless they are large; sizes always.
      const entry = note({host: name, event: 'message', bytes: utf8Length(text),
                          message: text.length <= 4096 ? message : null});
      this.received.push({t: entry.t, message, bytes: entry.bytes});
      if (this.onMessage) this.onMessage(message, entry);
      this.waiters = this.waiters.filter((w) => !w(message));
    });
    this.port.onDisconnect.addListener(() => {
      const error = chrome.runtime.lastError ? chrome.runtime.lastError.message : '';
      this.disconnected = note({host: name, event: 'disconnected', error});
      for (const w of this.waiters) w(null);
      this.waiters = [];
    });
  }

  send(message) {
    if (this.disconnected) return false;
    note({host: this.name, event: 'sent', message: message.frameData ? {frame: true, SVID: message.SVID} : message});
    this.port.postMessage(message);
    return true;
  }

  // Resolves with the first message (from now on) that passes the test, or
  // null after the time-out or a disconnection.
  waitFor(test, timeoutMs) {
    return new Promise((resolve) => {
      if (this.disconnected) return resolve(null);
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        resolve(null);
      }, timeoutMs);
      const waiter = (message) => {
        if (message !== null && !test(message)) return false;
        clearTimeout(timer);
        resolve(message);
        return true;
      };
      this.waiters.push(waiter);
    });
  }

  drop() {
    note({host: this.name, event: 'drop'});
    this.port.disconnect();
  }
}

// The picture: a still, grainy backdrop and a checkered square sweeping from
// side to side, drawn on an OffscreenCanvas.
class Scene {
  constructor(width, height, cyclesPerSecond) {
    this.width = width;
    this.height = height;
    this.cyclesPerSecond = cyclesPerSecond;
    this.side = 90;
    this.canvas = new OffscreenCanvas(width, height);
    this.context = this.canvas.getContext('2d');
    const backdrop = this.context.createImageData(width, height);
    let seed = 20261231;
    const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296;
    for (let i = 0; i < backdrop.data.length; i += 4) {
      const grey = 60 + Math.floor(random() * 50);
      backdrop.data[i] = backdrop.data[i + 1] = backdrop.data[i + 2] = grey;
      backdrop.data[i + 3] = 255;
    }
    this.backdrop = backdrop;
  }

  draw(index, fps) {
    const c = this.context;
    c.putImageData(this.backdrop, 0, 0);
    const t = index / fps;
    const travel = this.width - this.side - 20;
    const phase = 0.5 - 0.5 * Math.cos(2 * Math.PI * this.cyclesPerSecond * t);
    const x = 10 + Math.round(phase * travel);
    const y = Math.floor((this.height - this.side) / 2);
    const cell = this.side / 6;
    for (let row = 0; row < 6; ++row) {
      for (let col = 0; col < 6; ++col) {
        c.fillStyle = (row + col) % 2 === 0 ? 'rgb(240,200,40)' : 'rgb(160,40,30)';
        c.fillRect(x + col * cell, y + row * cell, cell, cell);
      }
    }
  }

  async dataUrl() {
    const blob = await this.canvas.convertToBlob({type: 'image/jpeg', quality: 0.85});
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return 'data:image/jpeg;base64,' + btoa(binary);
  }
}

const isSpeedCommand = (m) => m && typeof m.speed === 'number' && 'SVID' in m;
const isPause = (m) => isSpeedCommand(m) && m.speed === 0 && m.SVID === '' && m.STATS === null;
const btData = (m, key) => {
  const entry = (m.data || []).find((d) => d.key === key);
  return entry ? entry.value : undefined;
};

// Discovers and connects the simulated device; gives its address or null.
async function connectDevice(bt) {
  const wanted = config.bt.address;
  const discovered = bt.waitFor((m) => m.action === 'BT_DISCOVER' && btData(m, 'Address') === wanted, 8000);
  bt.send({action: 'BT_DISCOVER', message: '', data: []});
  if (!(await discovered)) return null;
  bt.send({action: 'BT_DISCOVER_STOP', message: '', data: []});
  const connected = bt.waitFor((m) => m.action === 'BT_DEVICE_CONNECTED' && btData(m, 'Address') === wanted, 8000);
  bt.send({action: 'BT_CONNECT', message: wanted.toLowerCase(), data: []});
  return (await connected) ? wanted : null;
}

async function playFrames(video, scene, svid, seconds, fps) {
  const frames = Math.ceil(seconds * fps);
  const start = performance.now();
  let sent = 0;
  for (let i = 0; i < frames && !video.disconnected; ++i) {
    const due = start + (i * 1000) / fps;
    const wait = due - performance.now();
    if (wait > 0) await sleep(wait);
    scene.draw(i, fps);
    if (video.send({frameData: await scene.dataUrl(), SVID: svid})) ++sent;
  }
  note({event: 'frames', sent, seconds: (performance.now() - start) / 1000});
  return sent;
}

async function scenario() {
  const video = new Host(config.video.host);
  const bt = config.bt ? new Host(config.bt.host) : null;
  const relayed = [];
  let address = null;

  // The video host's start-up pause arrives about half a second after it
  // starts, whatever the Bluetooth side is doing meanwhile.
  const startupPause = video.waitFor(isSpeedCommand, 5000);
  if (bt) {
    const first = await bt.waitFor(() => true, 5000);
    note({event: 'bt-first', action: first ? first.action : null});
    address = await connectDevice(bt);
    note({event: 'device', address});
  }
  await startupPause;

  // Every speed command from here on goes to the device, as it arrives.
  video.onMessage = (message) => {
    if (!isSpeedCommand(message) || !address) return;
    relayed.push({t: now(), speed: message.speed});
    bt.send({action: 'BT_SEND_SPEED', message: '',
             data: [{key: 'Speed', value: message.speed}, {key: 'DeviceAddress', value: address}]});
  };

  const scene = new Scene(config.video.width, config.video.height, config.video.cyclesPerSecond);
  const pauseAfterFrames = () => video.waitFor(isPause, 6000);
  await playFrames(video, scene, config.video.svid, config.video.seconds, config.video.fps);
  const lastFrameAt = now();
  const pause = await pauseAfterFrames();
  note({event: 'pause', seen: !!pause, afterLastFrameMs: now() - lastFrameAt});
  video.onMessage = null;

  if (address) {
    bt.send({action: 'BT_PAUSE', message: '', data: []});
    // Time for the pause's writes before the ports go.
    await sleep(config.bt.settleMs);
  }

  const report = {
    extensionId: chrome.runtime.id,
    trace,
    relayed,
    video: {received: video.received, disconnected: video.disconnected},
    bt: bt ? {received: bt.received, disconnected: bt.disconnected} : null,
    lastFrameAt,
  };
  await post('report', report);
  video.drop();
  if (bt) bt.drop();
  await post('dropped', {t: now()});
}

// A source ID as long as the test asks: its speed commands carry it back.
async function longSourceId() {
  const video = new Host(config.video.host);
  await video.waitFor(isSpeedCommand, 5000);
  const scene = new Scene(config.video.width, config.video.height, config.video.cyclesPerSecond);
  const svid = 'v'.repeat(config.longSourceId.length);
  await playFrames(video, scene, svid, config.longSourceId.seconds, config.video.fps);
  await sleep(800);
  const report = {extensionId: chrome.runtime.id, trace,
                  video: {received: video.received.map((r) => ({t: r.t, bytes: r.bytes,
                                                                 speed: r.message.speed})),
                          disconnected: video.disconnected}};
  await post('report', report);
  if (!video.disconnected) video.drop();
  await post('dropped', {t: now()});
}

async function main() {
  config = await (await fetch(chrome.runtime.getURL('config.json'))).json();
  await post('hello', {extensionId: chrome.runtime.id});
  // An open native port keeps this worker alive; the scenario also stays far
  // below the worker's idle limit.
  if (config.longSourceId) await longSourceId();
  else await scenario();
}

main().catch((error) => {
  if (config) post('failed', {error: String(error && error.stack || error), trace}).catch(() => {});
});
