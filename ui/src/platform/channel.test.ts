import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The page channel against a stand-in for the platform's bridge: the test plays the platform's
// side of the document events (replies "v"/"b", rejections) and of the event deliveries.
interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

let calls: Call[];
let answer: (call: Call) => Promise<unknown>;

beforeEach(() => {
  vi.resetModules();
  calls = [];
  let nextId = 1;
  answer = async (call) => (call.cmd === "event:listen" ? `v${nextId++}` : "vnull");
  const doc = new EventTarget();
  doc.addEventListener("twinsift:call", (raw) => {
    const detail = (raw as CustomEvent<string>).detail;
    const cut = detail.indexOf("\n");
    const id = detail.slice(0, cut);
    raw.preventDefault();
    const call = JSON.parse(detail.slice(cut + 1)) as Call;
    calls.push(call);
    const reply = (text: string) => doc.dispatchEvent(new CustomEvent("twinsift:reply", { detail: `${id}\n${text}` }));
    answer(call).then(
      (value) => reply(`+${String(value)}`),
      (error: unknown) => reply(`-${error instanceof Error ? error.message : String(error)}`),
    );
  });
  vi.stubGlobal("document", doc);
  vi.stubGlobal("window", new EventTarget());
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const deliver = (event: string, payload: unknown) =>
  window.dispatchEvent(new CustomEvent("twinsift:event", { detail: { event, payload: JSON.stringify(payload) } }));

describe("invoke", () => {
  it("sends the envelope and parses an inline answer", async () => {
    const { invoke } = await import("./channel");
    answer = async () => 'v{"is_dir":false,"size":1536}';
    expect(await invoke("get_path_info", { path: "/a" })).toEqual({ is_dir: false, size: 1536 });
    expect(calls).toEqual([{ cmd: "get_path_info", args: { path: "/a" } }]);
  });

  it("fetches a large answer once through its token", async () => {
    const { invoke } = await import("./channel");
    answer = async () => "btok-1";
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return { ok: true, status: 200, text: async () => '{"groups":[],"skipped_files":[]}' };
    });
    expect(await invoke("scan_duplicates")).toEqual({ groups: [], skipped_files: [] });
    expect(fetched).toEqual(["app://localhost/__reply/tok-1"]);
  });

  it("rejects at once where no bridge takes the call", async () => {
    vi.stubGlobal("document", new EventTarget());
    const { invoke } = await import("./channel");
    await expect(invoke("get_home_dir")).rejects.toBe("The program's page channel is not available");
  });

  it("gives an answer in pieces as its pieces, fetching the whole text only when asked or when they are malformed", async () => {
    const { invokeAnswer, invokeText, listenText } = await import("./channel");
    const token = "0123456789abcdef0123456789abcdef";
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return { ok: true, status: 200, text: async () => '{"groups":[{"id":"1"}],"skipped_files":["whole"]}' };
    });
    const batches: [string, number | undefined][] = [];
    await listenText("duplicates-batch", (text, keep) => batches.push([text, keep]));
    window.dispatchEvent(new CustomEvent("twinsift:event", { detail: { event: "duplicates-batch", payload: "[1]", keep: 5 } }));
    window.dispatchEvent(new CustomEvent("twinsift:event", { detail: { event: "duplicates-batch", payload: "[2]" } }));
    expect(batches).toEqual([["[1]", 5], ["[2]", undefined]]);

    const pieces = ['{"groups":[', [5, 1, 10], '],"skipped_files":[]}'];
    answer = async () => `c${token}${JSON.stringify(pieces)}`;
    const pieced = await invokeAnswer("scan_duplicates");
    if (typeof pieced === "string") throw new Error("not in pieces");
    expect(pieced.pieces).toEqual(pieces);
    expect(fetched).toEqual([]);
    pieced.done();
    pieced.done();
    expect(fetched).toEqual([`app://localhost/__reply/${token}?drop`]);

    // A caller that wants the text gets the whole one; so does one of malformed pieces.
    for (const malformed of [JSON.stringify(pieces), "[[5,1]]", "[[5,-1,2]]", "[7]", "{"]) {
      fetched.length = 0;
      answer = async () => `c${token}${malformed}`;
      const text = malformed === JSON.stringify(pieces) ? await invokeText("scan_duplicates") : await invokeAnswer("scan_duplicates");
      expect(text).toBe('{"groups":[{"id":"1"}],"skipped_files":["whole"]}');
      expect(fetched).toEqual([`app://localhost/__reply/${token}`]);
    }
  });

  it("rejects with the failure text itself", async () => {
    const { invoke } = await import("./channel");
    answer = async () => {
      throw new Error("Command nope not found");
    };
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });
});

describe("listen", () => {
  it("registers once per event, fans out to every handler and unregisters with the last", async () => {
    const { listen } = await import("./channel");
    const seen: string[] = [];
    const stopA = await listen<{ progress: number }>("scan-progress", (p) => seen.push(`a${p.progress}`));
    const stopB = await listen<{ progress: number }>("scan-progress", (p) => seen.push(`b${p.progress}`));
    await listen("action-progress", () => seen.push("other"), { target: "main" });
    expect(calls).toEqual([
      { cmd: "event:listen", args: { event: "scan-progress" } },
      { cmd: "event:listen", args: { event: "action-progress", target: "main" } },
    ]);

    deliver("scan-progress", { progress: 5 });
    stopA();
    stopA();
    deliver("scan-progress", { progress: 6 });
    expect(seen).toEqual(["a5", "b5", "b6"]);
    expect(calls.filter((c) => c.cmd === "event:unlisten")).toEqual([]);

    stopB();
    await vi.waitFor(() => expect(calls.filter((c) => c.cmd === "event:unlisten")).toEqual([{ cmd: "event:unlisten", args: { event: "scan-progress", id: 1 } }]));
    deliver("scan-progress", { progress: 7 });
    expect(seen).toEqual(["a5", "b5", "b6"]);
  });

  it("rejects with the failure text when the platform refuses, and a later listen tries again", async () => {
    const { listen } = await import("./channel");
    answer = async () => {
      throw new Error("not allowed");
    };
    await expect(listen("scan-progress", () => {})).rejects.toBe("not allowed");
    answer = async () => "v9";
    const seen: unknown[] = [];
    await listen("scan-progress", (p) => seen.push(p));
    deliver("scan-progress", { progress: 1 });
    expect(seen).toEqual([{ progress: 1 }]);
  });

  it("gives text handlers the payload's JSON text and value handlers the parsed value", async () => {
    const { listen, listenText } = await import("./channel");
    const seen: unknown[] = [];
    await listen<{ id: string }[]>("duplicates-batch", (groups) => seen.push(groups[0]!.id));
    await listenText("duplicates-batch", (text) => seen.push(text));
    deliver("duplicates-batch", [{ id: "1" }]);
    expect(seen).toEqual(["1", '[{"id":"1"}]']);
  });
});
