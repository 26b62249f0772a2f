# Shared by the window tests (sourced): their arguments and tools, reading a page through
# WebKit's remote inspector, and the display's screenshot as a PNG.

# Reads the test's arguments (the program, then where screenshots go) into $bin and $artifacts,
# checks the tools the tests need, and makes a private $home that is removed at exit. $1 names
# the test in its messages; $here is the test's folder.
window_setup() {
  local name=$1
  shift
  bin=${1:?usage: $name.sh <path to korvane> [artefact directory]}
  artifacts=${2:-$here/../../build/artifacts/window}
  [[ -x "$bin" ]] || { echo "${name//_/ }: $bin is not an executable" >&2; exit 1; }
  ui_dir=$(cd "$here/../../ui" && pwd)
  [[ -d $ui_dir/node_modules/playwright-core ]] ||
    { echo "${name//_/ }: the UI's npm packages are not installed (scripts/bootstrap)" >&2; exit 1; }
  local tool
  for tool in xvfb-run xwd python3 git node; do
    command -v "$tool" >/dev/null || { echo "${name//_/ }: $tool is not installed (scripts/bootstrap)" >&2; exit 1; }
  done
  mkdir -p "$artifacts"
  home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-window-XXXXXX")
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/runtime"
}

# Evaluates an expression in a page through WebKit's remote inspector (the HTTP server that
# WEBKIT_INSPECTOR_HTTP_SERVER starts) and prints its value: in the first page (the main
# window's), or in the page whose address is the second argument. The WebSocket client comes with
# playwright-core among the UI's packages. Needs $ui_dir and $inspector_port.
probe() {
  node --input-type=module - "$ui_dir" "$inspector_port" "$1" "${2:-}" <<'JS'
import { createRequire } from "node:module";
import { join } from "node:path";
const [uiDir, port, expression, address] = process.argv.slice(2);
const { ws: WebSocket } = createRequire(join(uiDir, "package.json"))("playwright-core/lib/utilsBundle");
const fail = (why) => { console.error(why); process.exit(1); };
setTimeout(() => fail("no answer from the inspector"), 5000).unref();
const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
// Each target of the listing: its address, then the socket to inspect it.
const targets = [...listing.matchAll(/class="targeturl">([^<]*)<[\s\S]*?(\/socket\/\d+\/\d+\/WebPage)/g)];
const path = (address ? targets.find((t) => t[1] === address) : targets[0])?.[2] ?? fail(`no inspectable page ${address}`);
const socket = new WebSocket(`ws://127.0.0.1:${port}${path}`);
socket.on("error", (e) => fail(e.message));
socket.on("message", (data) => {
  const message = JSON.parse(data.toString());
  if (message.method === "Target.targetCreated") {
    const evaluate = { id: 1, method: "Runtime.evaluate", params: { expression, returnByValue: true } };
    socket.send(JSON.stringify({
      id: 1,
      method: "Target.sendMessageToTarget",
      params: { targetId: message.params.targetInfo.targetId, message: JSON.stringify(evaluate) },
    }));
  } else if (message.method === "Target.dispatchMessageFromTarget") {
    const reply = JSON.parse(message.params.message);
    if (reply.id !== 1) return;
    if (!reply.result || reply.result.wasThrown) fail(JSON.stringify(reply));
    console.log(reply.result.result.value);
    process.exit(0);
  }
});
JS
}

# xwd's dump of the root window, written as an RGB PNG (zlib is all a PNG needs).
xwd_to_png() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib

data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
header_size, fmt, depth, width, height = h[0], h[2], h[3], h[4], h[5]
byte_order, bpp, bytes_per_line = h[7], h[11], h[12]
masks, ncolors = h[14:17], h[19]
if fmt != 2 or bpp not in (24, 32) or any(m not in (0xFF, 0xFF00, 0xFF0000) for m in masks):
    sys.exit(f"unsupported xwd image: format {fmt}, {bpp} bits per pixel, masks {masks}")
pixels = data[header_size + 12 * ncolors:]
step = bpp // 8

def byte_index(mask):
    shift = mask.bit_length() - 8
    return shift // 8 if byte_order == 0 else step - 1 - shift // 8

r, g, b = (byte_index(m) for m in masks)
raw = bytearray()
for y in range(height):
    row = pixels[y * bytes_per_line: y * bytes_per_line + step * width]
    out = bytearray(3 * width)
    out[0::3], out[1::3], out[2::3] = row[r::step], row[g::step], row[b::step]
    raw += b"\x00" + out

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

with open(sys.argv[2], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
    f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
    f.write(chunk(b"IEND", b""))
PY
}
