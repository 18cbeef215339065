// A 250 MiB attachment downloaded the way the Sync tab does it: from a local HTTP server into a
// real file written by the core's file commands (bench/sync/bridge_sink.cpp, fed every bridge call
// as the JSON text the window shell passes). Prints the peak memory of the page's side and of the
// core's side beside the file's size (goal: each below twice the file).
// Run by hand from the repository: bench/sync/run.sh
import { bench, describe } from "vitest";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { createReadStream, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { downloadAttachment } from "../../web/src/sync/attachmentView";

const MiB = 1024 * 1024;
const FILE_BYTES = 250 * MiB;
const SINK = process.env.LF_BRIDGE_SINK ?? join(__dirname, "../../build/bridge_sink");

// Every MiB of the file differs from the others, so a lost or repeated piece shows in the digest.
function block(i: number): Uint8Array {
  const b = new Uint8Array(MiB);
  for (let k = 0; k < MiB; k++) b[k] = (k * 31 + i * 17 + (k >> 11)) & 255;
  return b;
}

const mib = (bytes: number) => (bytes / MiB).toFixed(1);

describe("attachment download", () => {
  bench("250 MiB", async () => {
    const home = mkdtempSync(join(tmpdir(), "lf-download-bench-"));
    mkdirSync(join(home, "Downloads"));
    const target = join(home, "Downloads", "walkthrough.mp4");
    const sent = createHash("sha256");
    const server = createServer((_req, res) => {
      res.writeHead(200, { "content-type": "video/mp4", "content-length": String(FILE_BYTES) });
      let i = 0;
      const more = () => {
        while (i < FILE_BYTES / MiB) {
          const b = block(i++);
          sent.update(b);
          if (!res.write(b)) return void res.once("drain", more);
        }
        res.end();
      };
      more();
    });
    await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
    const port = (server.address() as AddressInfo).port;

    const core = spawn(SINK, [home], { stdio: ["pipe", "pipe", "inherit"] });
    const answers = createInterface({ input: core.stdout });
    const waiting: ((line: string) => void)[] = [];
    let corePeakKiB = 0;
    answers.on("line", (line) => {
      if (line.startsWith("peak_rss_kib ")) corePeakKiB = Number(line.slice(13));
      else waiting.shift()?.(line);
    });
    let calls = 0;
    const bridge = {
      os: { platform: "linux", family: "unix", osType: "linux", arch: "x86_64", version: "12", exeExtension: "", eol: "\n" },
      videoStreamToken: "",
      notifyBaseUrl: `http://127.0.0.1:${port}`,
      listen: () => () => {},
      invoke(name: string, args: unknown): Promise<unknown> {
        if (name === "plugin:dialog|save") return Promise.resolve(target);
        calls++;
        return new Promise((resolve, reject) => {
          waiting.push((line) => (line.startsWith("ok ") ? resolve(JSON.parse(line.slice(3))) : reject(line.slice(4))));
          core.stdin.write(name + "\t" + JSON.stringify(args) + "\n");
        });
      },
    };
    // The page's globals without a DOM, whose own Base64 and fetch would not be the web view's.
    (globalThis as unknown as { window: unknown }).window = { __LUMENFOLD__: bridge };

    const before = process.memoryUsage().rss;
    let pagePeak = before;
    const sampler = setInterval(() => (pagePeak = Math.max(pagePeak, process.memoryUsage().rss)), 5);
    const t0 = performance.now();
    await downloadAttachment({ id: "att-1", fileName: "walkthrough.mp4", mimeType: "video/mp4", sizeBytes: FILE_BYTES }, "me@example.com");
    const seconds = (performance.now() - t0) / 1000;
    clearInterval(sampler);
    pagePeak = Math.max(pagePeak, process.memoryUsage().rss);
    core.stdin.end();
    await new Promise((ok) => core.once("exit", ok));
    server.close();

    const got = createHash("sha256");
    for await (const piece of createReadStream(target)) got.update(piece as Buffer);
    const size = statSync(target).size;
    const same = size === FILE_BYTES && got.digest("hex") === sent.digest("hex");
    rmSync(home, { recursive: true, force: true });

    const pageGrowth = pagePeak - before;
    console.log(`file ${mib(FILE_BYTES)} MiB in ${seconds.toFixed(1)} s, ${calls} bridge calls, bytes ${same ? "identical" : "DIFFERENT"}`);
    console.log(`page side: peak ${mib(pagePeak)} MiB resident, ${mib(pageGrowth)} MiB above its start (ratio to the file ${(pageGrowth / FILE_BYTES).toFixed(2)})`);
    console.log(`core side: peak ${mib(corePeakKiB * 1024)} MiB resident (ratio to the file ${((corePeakKiB * 1024) / FILE_BYTES).toFixed(2)})`);
    console.log(`goal: each below 2 x the file (${mib(2 * FILE_BYTES)} MiB)`);
  }, { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 });
});
