// Checks recordings of exchanges with the driver (HAR 1.2 files, as VANTREL_RECORD and
// `vantrelctl --record` write them) twice over:
//   - against the HAR 1.2 schema, by npm's har-validator (a validator we did not write);
//   - each exchange against docs/driver-api.yaml: the route and method are in the document, a
//     PUT or POST carries application/json, a request body the route takes fits its schema, and
//     a reply is JSON of the content type application/json that fits the schema of its status
//     (the route's own, else its default). An exchange that got no reply (status 0: nothing
//     listened) has only its request checked.
//
//   node validate_har.mjs [--document YAML] FILE...
//
// Prints one line per file, and under it each fault: "entry N (METHOD /path STATUS): ...".
// Exit code 0 when every file is valid, 1 when any is not, 2 on bad usage.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const harValidator = require('har-validator');
const Ajv2020 = require('ajv/dist/2020').default;
const YAML = require('yaml');

const here = dirname(fileURLToPath(import.meta.url));
export const defaultDocument = resolve(here, '../../docs/driver-api.yaml');

const kMethods = ['get', 'put', 'post', 'delete', 'patch'];

// har-validator's faults as lines: "log.entries[2].timings: should have required property 'send'".
async function harFaults(har) {
  try {
    await harValidator.har(har);
    return [];
  } catch (error) {
    if (!Array.isArray(error.errors)) {
      throw error;
    }
    return error.errors.map((e) => `HAR 1.2: ${e.dataPath || '(document)'}: ${e.message}`);
  }
}

// The document, with a validator for each schema it names; no formats are checked (int32 and
// float are bounded by minimum and maximum beside them).
export function loadDocument(path = defaultDocument) {
  const document = YAML.parse(readFileSync(path, 'utf8'));
  const ajv = new Ajv2020({ strict: false, allErrors: true, validateFormats: false });
  ajv.addSchema(document, 'driver-api');
  const validators = new Map();
  const validatorAt = (pointer) => {
    if (!validators.has(pointer)) {
      validators.set(pointer, ajv.compile({ $ref: `driver-api#${pointer}` }));
    }
    return validators.get(pointer);
  };
  return { document, validatorAt };
}

const escapePointer = (key) => key.replace(/~/g, '~0').replace(/\//g, '~1');

function resolveRef(document, node) {
  while (node && node.$ref) {
    node = node.$ref
      .replace(/^#\//, '')
      .split('/')
      .map((key) => key.replace(/~1/g, '/').replace(/~0/g, '~'))
      .reduce((at, key) => at?.[key], document);
  }
  return node;
}

// Where a node of the document sits: the place its $ref names (one level, as the document
// uses them), else `at`.
const pointerOf = (node, at) => (node?.$ref ? node.$ref.replace(/^#/, '') : at);

function schemaFaults(validate, value, what) {
  if (validate(value)) {
    return [];
  }
  return validate.errors.map((e) => `${what}${e.instancePath || ''}: ${e.message}`);
}

function parseJson(text, what, faults) {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch (error) {
    faults.push(`${what} is not JSON: ${error.message}`);
    return { ok: false };
  }
}

function bodyText(holder) {
  const text = holder?.text ?? '';
  return holder?.encoding === 'base64' ? Buffer.from(text, 'base64').toString('utf8') : text;
}

function headerValue(headers, name) {
  const found = (headers || []).find((h) => String(h.name).toLowerCase() === name);
  return found ? String(found.value) : '';
}

const isJsonType = (type) => /^application\/json\s*(;|$)/i.test(type);

// The faults of one exchange against the document.
function exchangeFaults(contract, entry) {
  const { document, validatorAt } = contract;
  const faults = [];
  const request = entry.request || {};
  const method = String(request.method || '').toLowerCase();
  let path;
  try {
    path = new URL(request.url).pathname;
  } catch {
    return [`request URL is not a URL: ${request.url}`];
  }
  const route = document.paths?.[path];
  if (!route || !kMethods.includes(method) || !route[method]) {
    return [`${method.toUpperCase()} ${path} is not a route of the document`];
  }
  const operation = route[method];
  const base = `/paths/${escapePointer(path)}/${method}`;
  if (method === 'put' || method === 'post') {
    const type = request.postData?.mimeType || headerValue(request.headers, 'content-type');
    if (!isJsonType(type)) {
      faults.push(`request content type is "${type}", not application/json`);
    }
  }
  const requestBody = resolveRef(document, operation.requestBody);
  if (requestBody?.content?.['application/json']?.schema) {
    const body = parseJson(bodyText(request.postData), 'request body', faults);
    if (body.ok) {
      const pointer = pointerOf(operation.requestBody, `${base}/requestBody`);
      faults.push(...schemaFaults(validatorAt(`${pointer}/content/application~1json/schema`),
                                  body.value, 'request body'));
    }
  }
  const response = entry.response || {};
  if (!(response.status > 0)) {
    return faults;
  }
  const status = String(response.status);
  const key = operation.responses?.[status] ? status : 'default';
  const reply = resolveRef(document, operation.responses?.[key]);
  if (!reply) {
    faults.push(`status ${status} is not a reply of the route`);
    return faults;
  }
  const type = response.content?.mimeType || headerValue(response.headers, 'content-type');
  if (!reply.content?.['application/json']) {
    return faults;
  }
  if (!isJsonType(type)) {
    faults.push(`reply content type is "${type}", not application/json`);
  }
  const body = parseJson(bodyText(response.content), 'reply body', faults);
  if (body.ok) {
    const pointer = pointerOf(operation.responses[key], `${base}/responses/${escapePointer(key)}`);
    faults.push(...schemaFaults(validatorAt(`${pointer}/content/application~1json/schema`),
                                body.value, 'reply body'));
  }
  return faults;
}

function entryName(entry, index) {
  let path = '?';
  try {
    path = new URL(entry?.request?.url).pathname;
  } catch {}
  return `entry ${index + 1} (${entry?.request?.method} ${path} ${entry?.response?.status})`;
}

// The faults of a recording's text: HAR 1.2 first, then each exchange against the document.
export async function recordingFaults(text, contract) {
  let har;
  try {
    har = JSON.parse(text);
  } catch (error) {
    return [`not JSON: ${error.message}`];
  }
  const faults = await harFaults(har);
  const entries = Array.isArray(har?.log?.entries) ? har.log.entries : [];
  entries.forEach((entry, index) => {
    for (const fault of exchangeFaults(contract, entry)) {
      faults.push(`${entryName(entry, index)}: ${fault}`);
    }
  });
  return faults;
}

async function main(args) {
  let documentPath = defaultDocument;
  if (args[0] === '--document') {
    documentPath = args[1];
    args = args.slice(2);
  }
  if (!args.length || !documentPath || args.some((a) => a.startsWith('-'))) {
    console.error('usage: node validate_har.mjs [--document YAML] FILE...');
    return 2;
  }
  const contract = loadDocument(documentPath);
  let failed = false;
  for (const file of args) {
    let text;
    try {
      text = readFileSync(file, 'utf8');
    } catch (error) {
      console.log(`${file}: cannot be read: ${error.message}`);
      failed = true;
      continue;
    }
    const faults = await recordingFaults(text, contract);
    if (faults.length) {
      failed = true;
      console.log(`${file}: INVALID`);
      faults.forEach((fault) => console.log(`  ${fault}`));
    } else {
      const count = JSON.parse(text).log.entries.length;
      console.log(`${file}: ${count} entries, valid HAR 1.2, every exchange fits ` +
                  'docs/driver-api.yaml');
    }
  }
  return failed ? 1 : 0;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main(process.argv.slice(2));
}
