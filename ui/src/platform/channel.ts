// The page side of the channel to the program: one script message handler with replies. Every
// command and facility call of the pages goes through `invoke`; events arrive as a window
// CustomEvent that `listen` fans out to the handlers registered here.

interface ChannelHandler {
  postMessage(text: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { twinsift?: ChannelHandler } };
  }
}

/** The reply path of large answers; the body is the answer's JSON text, fetched once. */
const BLOB_REPLY_BASE = "app://localhost/__reply/";

/** The window event through which the platform delivers program events. */
const EVENT_NAME = "twinsift:event";

function channelHandler(): ChannelHandler {
  const handler = window.webkit?.messageHandlers?.twinsift;
  if (!handler) throw "The program's page channel is not available";
  return handler;
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

async function decodeReply(reply: unknown): Promise<unknown> {
  if (typeof reply !== "string" || reply.length === 0) throw `Malformed reply from the program: ${String(reply)}`;
  const body = reply.slice(1);
  if (reply[0] === "v") return JSON.parse(body);
  if (reply[0] === "b") {
    const response = await fetch(BLOB_REPLY_BASE + encodeURIComponent(body));
    if (!response.ok) throw `Reply ${body} could not be fetched (${response.status})`;
    return JSON.parse(await response.text());
  }
  throw `Malformed reply from the program: ${reply.slice(0, 40)}`;
}

/**
 * Calls a program command (`scan_duplicates`) or a facility operation (`window:set_size`) with
 * a JSON object of arguments. Resolves to the parsed JSON answer; rejects with the failure text
 * itself (a string), never with an Error object.
 */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    const reply = await channelHandler().postMessage(JSON.stringify({ cmd: name, args }));
    return (await decodeReply(reply)) as T;
  } catch (error) {
    throw failureText(error);
  }
}

/** Stops one registration; safe to call more than once. */
export type UnlistenFn = () => void;

export interface ListenOptions {
  /** Only events sent to this window label ("main"); absent: from anywhere. */
  target?: string;
}

interface Registration {
  id: Promise<number>;
  handlers: Set<(payload: unknown) => void>;
}

// One platform registration per event and target, shared by every handler of this page: the
// platform then delivers each event once, however many parts of the page listen for it.
const registrations = new Map<string, Registration>();
let dispatcherInstalled = false;

function installDispatcher(): void {
  if (dispatcherInstalled) return;
  dispatcherInstalled = true;
  window.addEventListener(EVENT_NAME, (raw) => {
    const detail = (raw as CustomEvent<{ event: string; payload: string }>).detail;
    if (!detail || typeof detail.event !== "string") return;
    let payload: unknown;
    try {
      payload = JSON.parse(detail.payload);
    } catch (error) {
      console.error(`Malformed payload of event ${detail.event}:`, error);
      return;
    }
    for (const [key, registration] of registrations) {
      if (key.split("\u0000")[0] !== detail.event) continue;
      for (const handler of [...registration.handlers]) handler(payload);
    }
  });
}

/**
 * Listens for a program event. Resolves, once the platform has registered the listener, to a
 * function that removes this handler; rejects with the failure text when registration fails.
 */
export async function listen<T>(event: string, handler: (payload: T) => void, options: ListenOptions = {}): Promise<UnlistenFn> {
  installDispatcher();
  const key = `${event}\u0000${options.target ?? ""}`;
  const wrapped = handler as (payload: unknown) => void;
  let registration = registrations.get(key);
  if (!registration) {
    const args: Record<string, unknown> = { event };
    if (options.target !== undefined) args.target = options.target;
    registration = { id: invoke<number>("event:listen", args), handlers: new Set() };
    registrations.set(key, registration);
    registration.id.catch(() => {
      if (registrations.get(key) === registration) registrations.delete(key);
    });
  }
  registration.handlers.add(wrapped);
  try {
    await registration.id;
  } catch (error) {
    registration.handlers.delete(wrapped);
    throw error;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    const current = registrations.get(key);
    if (!current) return;
    current.handlers.delete(wrapped);
    if (current.handlers.size === 0) {
      registrations.delete(key);
      void current.id.then((id) => unlisten(event, id)).catch((error) => console.error(`Failed to stop listening to ${event}:`, error));
    }
  };
}

/** Removes a platform listener by the id that `event:listen` gave. Rejects with the failure text. */
export async function unlisten(event: string, id: number): Promise<void> {
  await invoke("event:unlisten", { event, id });
}
