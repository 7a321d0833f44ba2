// A pass-through HTTP forwarder that sits in front of Prism and writes down, one line per
// request, what went through it: "METHOD /path STATUS", followed by Prism's violations (its
// sl-violations header, or the validation list of its problem reply) as
// "  violation: LOCATION: MESSAGE". The contract stage reads this file to tell which route
// and which field broke the driver API document; the clients in front see Prism's reply as is.
//
//   node violation_tap.mjs LISTEN_PORT UPSTREAM_PORT LOG_FILE [PREFER]
//
// With PREFER, each request tells Prism's mock which reply it wants: the Nth request for a
// path carries the header "Prefer: PREFER" with {n} replaced by N. So "dynamic=true,
// seed=vantrel-{n}" gives every round its own generated reply, the same in every run, and
// "example=forbidden-{n}" walks through named examples. PREFER "@FILE" reads, at each
// request, lines "PATH PREFER" from FILE and sets the header only on requests for that path.
//
// Binds 127.0.0.1 only. Prints "listening" on standard output once it accepts connections.
import { appendFileSync, readFileSync } from 'node:fs';
import http from 'node:http';

const [listenPort, upstreamPort, logFile, prefer] = process.argv.slice(2);
if (!listenPort || !upstreamPort || !logFile) {
  console.error('usage: node violation_tap.mjs LISTEN_PORT UPSTREAM_PORT LOG_FILE [PREFER]');
  process.exit(2);
}
const rounds = new Map(); // path: requests so far
// Connections to Prism are kept open between requests: a new one for each would cost more
// than the client's 100 ms port scan can spare on a busy machine.
const upstream = new http.Agent({ keepAlive: true });

// Prism's violations of one reply: from the header, else from a problem reply's body.
function violationsOf(headers, body) {
  const lists = [];
  if (headers['sl-violations']) {
    try {
      lists.push(JSON.parse(headers['sl-violations']));
    } catch {
      lists.push([{ location: ['sl-violations'], message: headers['sl-violations'] }]);
    }
  }
  if (!lists.length && String(headers['content-type']).startsWith('application/problem+json')) {
    try {
      const problem = JSON.parse(body);
      lists.push(problem.validation || [{ location: ['prism'], message: problem.title }]);
    } catch {
      lists.push([{ location: ['prism'], message: body }]);
    }
  }
  return lists.flat().map((v) => `  violation: ${(v.location || []).join('.')}: ${v.message}`);
}

// The headers that belong to the message, not to the connection it came on.
function endToEnd(headers) {
  const kept = { ...headers };
  for (const name of ['connection', 'keep-alive', 'transfer-encoding']) {
    delete kept[name];
  }
  return kept;
}

// The Prefer header for the request of `path`, or nothing.
function preferenceFor(path) {
  if (!prefer) {
    return undefined;
  }
  if (prefer.startsWith('@')) {
    for (const line of readFileSync(prefer.slice(1), 'utf8').split('\n')) {
      const space = line.indexOf(' ');
      if (space > 0 && line.slice(0, space) === path) {
        return line.slice(space + 1);
      }
    }
    return undefined;
  }
  const round = (rounds.get(path) || 0) + 1;
  rounds.set(path, round);
  return prefer.replaceAll('{n}', String(round));
}

const server = http.createServer((request, reply) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const headers = endToEnd(request.headers);
    const preference = preferenceFor(request.url);
    if (preference) {
      headers.prefer = preference;
    }
    const forward = http.request(
      {
        host: '127.0.0.1',
        port: Number(upstreamPort),
        method: request.method,
        path: request.url,
        headers,
        agent: upstream,
      },
      (answer) => {
        const parts = [];
        answer.on('data', (chunk) => parts.push(chunk));
        answer.on('end', () => {
          const body = Buffer.concat(parts);
          const lines = [`${request.method} ${request.url} ${answer.statusCode}`].concat(
            violationsOf(answer.headers, body.toString('utf8')),
          );
          appendFileSync(logFile, lines.join('\n') + '\n');
          reply.writeHead(answer.statusCode, endToEnd(answer.headers));
          reply.end(body);
        });
      },
    );
    forward.on('error', (error) => {
      appendFileSync(logFile, `${request.method} ${request.url} 0\n  violation: tap: ${error}\n`);
      reply.destroy();
    });
    forward.end(Buffer.concat(chunks));
  });
});
server.keepAliveTimeout = 0;
server.listen(Number(listenPort), '127.0.0.1', () => console.log('listening'));
