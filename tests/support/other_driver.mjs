// A driver control server that is not ours: Node's own HTTP stack answering the driver's routes
// as another implementation of docs/driver-api.yaml might. It orders keys its own way, adds keys
// no client reads, leaves out keys that have defaults, sends most replies chunked (no
// Content-Length) and some in several pieces, and uses values that are unusual but valid: a
// level over 1, integers where floats go, a count at the top of 64 bits, text outside ASCII, two
// default devices. It refuses a settings document whose fftSize is not a power of two of
// 128-16384 (400, "field" and "reason"), and runs a training: start, progress moving on each
// poll until it is ready, recompute, finalize, cancel.
//
//   node tests/support/other_driver.mjs PORT
//
// Binds 127.0.0.1 only; prints "listening on 127.0.0.1:PORT" once it accepts connections and
// "METHOD /path STATUS" for each request. Ends on SIGTERM or SIGINT.
import http from 'node:http';

const port = Number(process.argv[2]);
if (!Number.isInteger(port) || port <= 0 || port > 65535) {
  console.error('usage: node other_driver.mjs PORT');
  process.exit(2);
}

const kTarget = 90;
const kStep = 30;

const driver = {
  lastError: 'Mikrofon getrennt – erneut verbunden ✓',
  triggers: 0,
  training: 'idle', // idle, collecting, ready
  samples: 0,
  sensitivity: 0.5,
  // The settings it holds, as text members in its own order; "audio" is left out (defaults).
  settings: {
    version: 1,
    training: { dataFile: 'C:\\Users\\Zoë\\Vantrel\\training_data.bin', format: 'v2' },
    detection: { fftSize: 4096, sensitivity: 1, cooldownMs: 250, minDurationMs: 120 },
    steamvr: { customActionBinding: '/actions/main/in/Trigger', dashboardClickEnabled: false },
    shownTrayNotification: true,
    vendor: { build: 'other-7' },
  },
};

// Sends `text` (JSON) in `pieces` writes without a Content-Length, so that Node sends it chunked;
// with `pieces` 0, in one write with its length.
function reply(res, status, text, pieces = 2) {
  const headers = { 'Content-Type': 'application/json; charset=utf-8', 'X-Other-Driver': '1' };
  if (pieces === 0) {
    headers['Content-Length'] = Buffer.byteLength(text);
    res.writeHead(status, headers);
    res.end(text);
    return;
  }
  res.writeHead(status, headers);
  const bytes = Buffer.from(text);
  const size = Math.ceil(bytes.length / pieces);
  for (let at = 0; at < bytes.length; at += size) {
    res.write(bytes.subarray(at, at + size));
  }
  res.end();
}

const json = (value) => JSON.stringify(value);

function progressText() {
  const preview = driver.training === 'idle' ? '' :
    `,"thresholds_preview":{"spectral_profile_summary":{"size":18446744073709551615,` +
    `"stddev":0.03125,"mean":-0.5},"energy_threshold":${(driver.samples / 1000).toFixed(3)},` +
    `"sensitivity":${driver.sensitivity}}`;
  return `{"state":"${driver.training}","target":${kTarget},` +
         `"samples_collected":${driver.samples},"extra":[1,2,3]${preview}}`;
}

// The fault in a settings document, or null: only fftSize is checked, as a driver might.
function settingsFault(document) {
  const size = document?.detection?.fftSize;
  if (!Number.isInteger(size) || size < 128 || size > 16384 || (size & (size - 1)) !== 0) {
    return { reason: 'must be a power of two from 128 to 16384', field: 'detection.fftSize' };
  }
  return null;
}

const routes = {
  'GET /health': (res) => reply(res, 200, json({
    driver_version: '2.0.0-rc.1+other',
    uptime_s: 86400,
    driver_training_active: driver.training !== 'idle',
    driver_detection_active: true,
    driver_audio_enabled: true,
  }), 0),
  'GET /status': (res) => reply(res, 200, '{"status":"ok","load":0.25}', 0),
  'GET /state': (res) => reply(res, 200, json({
    last_error: driver.lastError,
    audio_device_state: 'reconnecting',
    audio_device_id: '',
    detection_state: 'calibrating',
    ...(driver.triggers > 0 ? { last_trigger_at: '2026-02-28T23:59:59Z' } : {}),
    steamvr_running: true,
    driver_loaded: true,
    triggers: driver.triggers,
  }), 3),
  'GET /devices': (res) => reply(res, 200, json({
    count: 3,
    devices: [
      { name: 'Микрофон (USB) ✓', isDefault: true, id: 'usb-1' },
      { id: '', name: '' },
      { isDefault: true, id: 'Beyond', name: 'Beyond Microphone', channels: 2 },
    ],
  })),
  'GET /telemetry/level': (res) => reply(res, 200, '{"dbfs":2,"rms_normalized":1.25e0,"peak":1}'),
  'GET /settings': (res) => reply(res, 200, json(driver.settings), 4),
  'PUT /settings': (res, body) => {
    const fault = settingsFault(body);
    if (fault) {
      return reply(res, 400, json(fault));
    }
    driver.settings = { ...body, vendor: driver.settings.vendor };
    reply(res, 200, '{"saved":true}');
  },
  'POST /state/clear-error': (res) => {
    driver.lastError = null;
    reply(res, 200, '{}');
  },
  'POST /debug/trigger': (res) => {
    driver.triggers += 1;
    reply(res, 200, json({ fired: driver.triggers }));
  },
  'POST /training/start': (res) => {
    if (driver.training !== 'idle') {
      return reply(res, 409, json({ reason: 'a run is under way', error: 'training_active' }));
    }
    driver.training = 'collecting';
    driver.samples = 0;
    reply(res, 200, '{"state":"collecting"}');
  },
  'GET /training/progress': (res) => {
    // Each poll moves a collecting run on, so that a watch sees it move and end.
    if (driver.training === 'collecting') {
      driver.samples = Math.min(kTarget, driver.samples + kStep);
      if (driver.samples === kTarget) {
        driver.training = 'ready';
      }
    }
    reply(res, 200, progressText(), 3);
  },
  'POST /training/recompute': (res, body) => {
    if (driver.training !== 'ready') {
      return reply(res, 409, json({ reason: 'not ready', error: 'training_not_ready' }));
    }
    driver.sensitivity = body.sensitivity;
    reply(res, 200, '{}');
  },
  'POST /training/finalize': (res, body) => {
    if (driver.training === 'idle') {
      return reply(res, 409, json({ reason: 'no run', error: 'training_idle' }));
    }
    driver.training = 'idle';
    driver.samples = 0;
    reply(res, 200, json({ applied: body.confirm === true }));
  },
  'POST /training/cancel': (res) => {
    driver.training = 'idle';
    driver.samples = 0;
    reply(res, 200, '{"cancelled":true}');
  },
};

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    const key = `${req.method} ${req.url}`;
    const route = routes[key];
    let body = null;
    try {
      const text = Buffer.concat(chunks).toString('utf8');
      body = text ? JSON.parse(text) : {};
    } catch {
      body = null;
    }
    if (!route) {
      reply(res, 404, json({ reason: `no route ${key}`, error: 'not_found' }), 0);
    } else if (body === null) {
      reply(res, 400, json({ reason: 'not JSON', field: '' }), 0);
    } else {
      route(res, body);
    }
    console.log(`${key} ${res.statusCode}`);
  });
});

server.listen(port, '127.0.0.1', () => console.log(`listening on 127.0.0.1:${port}`));
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
