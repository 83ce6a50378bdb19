// Holds COUNT idle connections to 127.0.0.1:PORT, sending nothing; a
// connection the server closes is opened again after DELAY ms (0: at once).
// Prints "open N" once all are open, then runs until its standard input closes.
//   node bench/idle_flood_client.cjs PORT COUNT DELAY
const net = require('node:net');

const port = Number(process.argv[2]);
const count = Number(process.argv[3] ?? 1000);
const delay = Number(process.argv[4] ?? 1000);
let open = 0;
let reopened = 0;
let announced = false;
const sockets = new Set();
let stopping = false;

function connect() {
  const socket = net.connect({ host: '127.0.0.1', port });
  sockets.add(socket);
  socket.on('connect', () => {
    socket.wasOpen = true;
    open += 1;
    if (!announced && open >= count) {
      announced = true;
      console.log(`open ${open}`);
    }
  });
  socket.on('error', () => {});
  socket.on('close', () => {
    sockets.delete(socket);
    if (socket.wasOpen) open -= 1;
    if (stopping) return;
    reopened += 1;
    if (delay > 0) setTimeout(connect, delay);
    else setImmediate(connect);
  });
}

for (let i = 0; i < count; i += 1) connect();
process.stdin.resume();
process.stdin.on('end', () => {
  stopping = true;
  console.log(`reopened ${reopened}`);
  for (const socket of sockets) socket.destroy();
  process.exit(0);
});
