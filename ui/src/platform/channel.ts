// The page side of the channel to the program. Every command and facility call of the pages goes
// through `invoke` (or `invokeText`); events arrive as a window CustomEvent that `listen` fans out to the handlers
// registered here.
//
// The platform's message handler is not visible to page scripts: a bridge that the platform
// runs in each document, apart from them, takes calls and gives answers through two events of
// the document, carrying texts: "twinsift:call" with "<id>\n<call JSON>" (the bridge cancels it
// when it takes it) and "twinsift:reply" with "<id>\n+<answer>" or "<id>\n-<failure text>".

/** The reply path of large answers; the body is the answer's JSON text, fetched once. */
const BLOB_REPLY_BASE = "app://localhost/__reply/";

/** The window event through which the platform delivers program events. */
const EVENT_NAME = "twinsift:event";

const CALL_EVENT = "twinsift:call";
const REPLY_EVENT = "twinsift:reply";

interface Waiting {
  resolve: (reply: string) => void;
  reject: (error: string) => void;
}

const waiting = new Map<string, Waiting>();
let nextCall = 0;
let repliesInstalled = false;

function installReplies(): void {
  if (repliesInstalled) return;
  repliesInstalled = true;
  document.addEventListener(REPLY_EVENT, (raw) => {
    const detail = (raw as CustomEvent<unknown>).detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    const call = cut < 0 ? undefined : waiting.get(detail.slice(0, cut));
    if (!call) return;
    waiting.delete(detail.slice(0, cut));
    const body = detail.slice(cut + 2);
    if (detail[cut + 1] === "+") call.resolve(body);
    else call.reject(body);
  });
}

/** Hands one call's JSON text to the platform; resolves to its raw reply, rejects with the failure text. */
function post(text: string): Promise<string> {
  installReplies();
  const id = `page-${++nextCall}`;
  return new Promise<string>((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    const taken = !document.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: `${id}\n${text}`, cancelable: true }));
    if (!taken) {
      waiting.delete(id);
      reject("The program's page channel is not available");
    }
  });
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Length of the token before the pieces of an answer that comes in pieces. */
const TOKEN_LENGTH = 32;

/** A literal JSON text, or [kept event number, start, length] in UTF-16 units of its payload. */
export type Piece = string | [number, number, number];

/**
 * An answer made of pieces: joined, with the payloads of the kept events they refer to, they are
 * the answer's JSON text. Whoever kept those payloads (a `listenText` handler is told the number
 * a delivery is kept under) resolves them; `whole` fetches the text itself instead (once), and
 * `done` lets the program forget it.
 */
export interface PiecedAnswer {
  pieces: Piece[];
  whole(): Promise<string>;
  done(): void;
}

function isPiece(piece: unknown): piece is Piece {
  if (typeof piece === "string") return true;
  return Array.isArray(piece) && piece.length === 3 && piece.every((n) => Number.isSafeInteger(n) && (n as number) >= 0);
}

async function fetchReply(token: string): Promise<string> {
  const response = await fetch(BLOB_REPLY_BASE + encodeURIComponent(token));
  if (!response.ok) throw `Reply ${token} could not be fetched (${response.status})`;
  return response.text();
}

/** The answer's JSON text as the program sent it (inline, or fetched once through its token), or its pieces. */
async function replyAnswer(reply: unknown): Promise<string | PiecedAnswer> {
  if (typeof reply !== "string" || reply.length === 0) throw `Malformed reply from the program: ${String(reply)}`;
  const body = reply.slice(1);
  if (reply[0] === "v") return body;
  if (reply[0] === "b") return fetchReply(body);
  if (reply[0] === "c" && body.length > TOKEN_LENGTH) {
    const token = body.slice(0, TOKEN_LENGTH);
    let pieces: unknown = null;
    try {
      pieces = JSON.parse(body.slice(TOKEN_LENGTH));
    } catch {
      pieces = null;
    }
    let settled = false;
    const answer: PiecedAnswer = {
      pieces: Array.isArray(pieces) && pieces.every(isPiece) ? pieces : [],
      whole: () => {
        settled = true;
        return fetchReply(token);
      },
      done: () => {
        if (settled) return;
        settled = true;
        void fetch(`${BLOB_REPLY_BASE}${encodeURIComponent(token)}?drop`).catch(() => {});
      },
    };
    // Pieces that cannot be read are no answer: the whole text is.
    return answer.pieces.length > 0 ? answer : answer.whole();
  }
  throw `Malformed reply from the program: ${reply.slice(0, 40)}`;
}

/**
 * Calls a program command or a facility operation and resolves to its answer's JSON text, or to
 * its pieces when it comes in pieces (a scan's, which refers to the batches the page was sent);
 * rejects with the failure text itself (a string).
 */
export async function invokeAnswer(name: string, args: Record<string, unknown> = {}): Promise<string | PiecedAnswer> {
  try {
    return await replyAnswer(await post(JSON.stringify({ cmd: name, args })));
  } catch (error) {
    throw failureText(error);
  }
}

/**
 * Calls a program command or a facility operation and resolves to its answer's JSON text,
 * unparsed, for a caller that reads a large answer in pieces of its own; rejects with the
 * failure text itself (a string).
 */
export async function invokeText(name: string, args: Record<string, unknown> = {}): Promise<string> {
  const answer = await invokeAnswer(name, args);
  if (typeof answer === "string") return answer;
  try {
    return await answer.whole();
  } catch (error) {
    throw failureText(error);
  }
}

/**
 * Calls a program command (`scan_duplicates`) or a facility operation (`window:set_size`) with
 * a JSON object of arguments. Resolves to the parsed JSON answer; rejects with the failure text
 * itself (a string), never with an Error object.
 */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const text = await invokeText(name, args);
  try {
    return JSON.parse(text) as T;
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

interface Handler {
  call: (payload: unknown, keep?: number) => void;
  /** Takes the payload's JSON text as it arrived, instead of the parsed value. */
  text: boolean;
}

interface Registration {
  id: Promise<number>;
  handlers: Set<Handler>;
}

// One platform registration per event and target, shared by every handler of this page: the
// platform then delivers each event once, however many parts of the page listen for it.
const registrations = new Map<string, Registration>();
let dispatcherInstalled = false;

function deliver(event: string, payloadText: string, keep: number | undefined): void {
  // Parsed only when some handler wants the value, and then once for all of them.
  let parsed: { value: unknown } | null = null;
  for (const [key, registration] of registrations) {
    if (key.split("\u0000")[0] !== event) continue;
    for (const handler of [...registration.handlers]) {
      if (handler.text) {
        handler.call(payloadText, keep);
        continue;
      }
      if (!parsed) {
        try {
          parsed = { value: JSON.parse(payloadText) };
        } catch (error) {
          console.error(`Malformed payload of event ${event}:`, error);
          return;
        }
      }
      handler.call(parsed.value);
    }
  }
}

function installDispatcher(): void {
  if (dispatcherInstalled) return;
  dispatcherInstalled = true;
  window.addEventListener(EVENT_NAME, (raw) => {
    const detail = (raw as CustomEvent<{ event: string; payload: string; keep?: number }>).detail;
    if (!detail || typeof detail.event !== "string") return;
    deliver(detail.event, detail.payload, typeof detail.keep === "number" ? detail.keep : undefined);
  });
}

async function register(event: string, handler: Handler, options: ListenOptions): Promise<UnlistenFn> {
  installDispatcher();
  const key = `${event}\u0000${options.target ?? ""}`;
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
  registration.handlers.add(handler);
  try {
    await registration.id;
  } catch (error) {
    registration.handlers.delete(handler);
    throw error;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    const current = registrations.get(key);
    if (!current) return;
    current.handlers.delete(handler);
    if (current.handlers.size === 0) {
      registrations.delete(key);
      void current.id.then((id) => unlisten(event, id)).catch((error) => console.error(`Failed to stop listening to ${event}:`, error));
    }
  };
}

/**
 * Listens for a program event. Resolves, once the platform has registered the listener, to a
 * function that removes this handler; rejects with the failure text when registration fails.
 */
export function listen<T>(event: string, handler: (payload: T) => void, options: ListenOptions = {}): Promise<UnlistenFn> {
  return register(event, { call: handler as (payload: unknown) => void, text: false }, options);
}

/**
 * Like `listen`, but the handler receives each payload's JSON text, unparsed, and the number the
 * delivery is kept under when the program asked this page to keep it (an answer in pieces may
 * refer to it).
 */
export function listenText(event: string, handler: (payloadText: string, keep?: number) => void, options: ListenOptions = {}): Promise<UnlistenFn> {
  return register(event, { call: handler as (payload: unknown) => void, text: true }, options);
}

/** Removes a platform listener by the id that `event:listen` gave. Rejects with the failure text. */
export async function unlisten(event: string, id: number): Promise<void> {
  await invoke("event:unlisten", { event, id });
}
