// Writes a copy of the driver API document (bundled as JSON) whose GET routes carry, beside
// their own example, replies that the document forbids: each is the route's example with one
// key broken the way the client's reading fails on (a wrong JSON type, null where a value is
// required, a top level that is not an object). Prism's mock serves them by name, "Prefer:
// example=forbidden-N", and flags each as a violation of the document.
//
//   node forbidden_replies.mjs BUNDLED_JSON OUT_JSON
//
// Prints one line per variant: "PATH N WHAT".
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node forbidden_replies.mjs BUNDLED_JSON OUT_JSON');
  process.exit(2);
}

// Per route: [what, change of the example]. Each change breaks one thing only.
const set = (key, value) => (example) => ({ ...example, [key]: value });
const inSection = (section, key, value) => (example) => ({
  ...example,
  [section]: { ...example[section], [key]: value },
});
const kVariants = {
  '/health': [
    ['driver_version null', set('driver_version', null)],
    ['driver_training_active the number 1', set('driver_training_active', 1)],
    ['a top level that is an array', () => []],
  ],
  '/state': [
    ['driver_loaded a string', set('driver_loaded', 'yes')],
    ['detection_state null', set('detection_state', null)],
    ['audio_device_state a number', set('audio_device_state', 0)],
  ],
  '/devices': [
    ['an entry that is a number', set('devices', [1])],
    ['isDefault a string', (e) => ({ devices: [{ ...e.devices[0], isDefault: 'true' }] })],
  ],
  '/telemetry/level': [
    ['dbfs a string', set('dbfs', '-12')],
    ['rms_normalized null', set('rms_normalized', null)],
  ],
  '/settings': [
    ['detection.fftSize a string', inSection('detection', 'fftSize', '2048')],
    ['steamvr.dashboardClickEnabled the number 0', inSection('steamvr', 'dashboardClickEnabled', 0)],
    ['version null', set('version', null)],
  ],
  '/training/progress': [
    ['target true', set('target', true)],
    ['state null', set('state', null)],
    ['samples_collected a string', set('samples_collected', '40')],
  ],
};

const document = JSON.parse(readFileSync(input, 'utf8'));
const lines = [];
for (const [path, variants] of Object.entries(kVariants)) {
  const content = document.paths[path].get.responses['200'].content['application/json'];
  const example = Object.values(content.examples)[0].value;
  variants.forEach(([what, change], index) => {
    const name = `forbidden-${index + 1}`;
    content.examples[name] = { summary: what, value: change(structuredClone(example)) };
    lines.push(`${path} ${index + 1} ${what}`);
  });
}
writeFileSync(output, JSON.stringify(document, null, 2));
console.log(lines.join('\n'));
