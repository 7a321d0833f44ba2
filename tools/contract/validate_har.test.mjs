// validate_har.mjs finds each fault planted in a recording that is otherwise valid, and passes
// the valid one. Run: node --test tools/contract/validate_har.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { loadDocument, recordingFaults } from './validate_har.mjs';

const contract = loadDocument();

// Entries as the client's recorder writes them (steamvr/driver/recording_format.cpp).
function entry(method, path, status, replyBody, requestBody) {
  const json = [{ name: 'Content-Type', value: 'application/json' }];
  const request = {
    method,
    url: `http://127.0.0.1:27015${path}`,
    httpVersion: 'HTTP/1.1',
    cookies: [],
    headers: [{ name: 'Host', value: '127.0.0.1:27015' }, ...(method === 'GET' ? [] : json)],
    queryString: [],
    headersSize: -1,
    bodySize: (requestBody ?? '').length,
  };
  if (method !== 'GET') {
    request.postData = { mimeType: 'application/json', text: requestBody ?? '' };
  }
  return {
    startedDateTime: '2026-12-18T01:02:03.456Z',
    time: 1.5,
    request,
    response: {
      status,
      statusText: status === 200 ? 'OK' : 'Bad Request',
      httpVersion: 'HTTP/1.1',
      cookies: [],
      headers: json,
      content: { size: replyBody.length, mimeType: 'application/json', text: replyBody },
      redirectURL: '',
      headersSize: -1,
      bodySize: replyBody.length,
    },
    cache: {},
    timings: { send: 0.5, wait: 0.75, receive: 0.25 },
    serverIPAddress: '127.0.0.1',
    _vantrel: { operation: 'getState', outcome: 'Ok', port: 27015 },
  };
}

const kSettings =
  '{"audio":{"bufferSizeMs":10},"detection":{"cooldownMs":300,"fftSize":2048,' +
  '"minDurationMs":300,"sensitivity":0.7},"shownTrayNotification":false,"steamvr":' +
  '{"customActionBinding":"","dashboardClickEnabled":true},"training":{"dataFile":"t.bin"},' +
  '"version":1}';

function recording() {
  return {
    log: {
      version: '1.2',
      creator: { name: 'vantrel', version: '0.1.0' },
      entries: [
        entry('GET', '/state', 200, '{"detection_state":"listening","last_error":null}'),
        entry('PUT', '/settings', 400, '{"field":"detection.fftSize","reason":"power of two"}',
              kSettings),
        entry('POST', '/training/finalize', 200, '{}', '{"confirm":true}'),
        entry('GET', '/health', 0, ''),
      ],
    },
  };
}

test('a valid recording has no fault, a reply-less exchange included', async () => {
  const har = recording();
  har.log.entries[3].response.httpVersion = '';
  har.log.entries[3].response.bodySize = -1;
  assert.deepEqual(await recordingFaults(JSON.stringify(har), contract), []);
});

test('each planted fault is found, naming the entry and the field', async () => {
  const cases = [
    { name: 'not JSON', text: '{"log":', fault: 'not JSON' },
    { name: 'an entry without timings', plant: (h) => delete h.log.entries[0].timings,
      fault: "HAR 1.2: .log.entries[0]: should have required property 'timings'" },
    { name: 'a start that is no date', plant: (h) => (h.log.entries[1].startedDateTime = 'now'),
      fault: 'HAR 1.2: .log.entries[1].startedDateTime: should match pattern' },
    { name: 'a header without value',
      plant: (h) => delete h.log.entries[0].request.headers[0].value,
      fault: "HAR 1.2: .log.entries[0].request.headers[0]: should have required property 'value'" },
    { name: 'a route the document lacks',
      plant: (h) => (h.log.entries[0].request.url = 'http://127.0.0.1:27015/nowhere'),
      fault: 'entry 1 (GET /nowhere 200): GET /nowhere is not a route of the document' },
    { name: 'a reply value of the wrong type',
      plant: (h) => (h.log.entries[0].response.content.text = '{"last_error":5}'),
      fault: 'entry 1 (GET /state 200): reply body/last_error: must be string,null' },
    { name: 'a refusal without its field',
      plant: (h) => (h.log.entries[1].response.content.text = '{"reason":"no"}'),
      fault: "entry 2 (PUT /settings 400): reply body: must have required property 'field'" },
    { name: 'a settings document missing a member',
      plant: (h) => (h.log.entries[1].request.postData.text = '{"version":1}'),
      fault: "entry 2 (PUT /settings 400): request body: must have required property 'audio'" },
    { name: 'a request body of another content type',
      plant: (h) => (h.log.entries[2].request.postData.mimeType = 'text/plain'),
      fault: 'entry 3 (POST /training/finalize 200): request content type is "text/plain"' },
    { name: 'a reply that is not JSON',
      plant: (h) => (h.log.entries[2].response.content.text = 'OK'),
      fault: 'entry 3 (POST /training/finalize 200): reply body is not JSON' },
  ];
  for (const c of cases) {
    const har = recording();
    c.plant?.(har);
    const faults = await recordingFaults(c.text ?? JSON.stringify(har), contract);
    assert.ok(faults.some((f) => f.startsWith(c.fault)),
              `${c.name}: no fault starting "${c.fault}" in:\n  ${faults.join('\n  ')}`);
  }
});
