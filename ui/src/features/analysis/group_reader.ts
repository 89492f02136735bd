// A reader of group texts laid out exactly as the program writes them, much cheaper than JSON.parse
// on a large result: JSON.parse makes every key and string anew (and atomises 2 million keys on
// 100,000 groups), where this reader takes each string as a slice of the text, which the engine
// keeps as a view of the text's own characters.
//
// It takes only what it can read exactly as JSON.parse would: a group
//   {"id":S,"group_name":S,"size_matches":S,"match_percentage":S,"comparison_method":S,
//    "total_size":N,"formatted_total_size":S,"files":[F,...]}
// and a file {"id":S,"name":S,"path":S,"full_path":S,"size":N,"formatted_size":S,"extension":S},
// with no white space, where a string S holds no backslash and no control character (so that it
// ends at the next quote and its text is its value) and a number N is plain digits. A group
// laid out otherwise is read by JSON.parse from its own text. The objects have their keys in that
// order, as JSON.parse would give them.
//
// Most of the cost left is the engine making and collecting strings, and many values repeat: a
// file's full path is its id, the files of a group share a name or a folder, and the sizes,
// extensions and methods recur from group to group. A value whose text is that of the last one
// of its field is given as that same string (strings are values, so nothing can tell).
//
// Groups come in lists "[g,g,...]" with no white space, each group an object whose first key is
// "id" and whose last field is its list of files. In such a list the characters ]},{"id":" occur
// only where one group ends and the next begins: a raw quote right after "{" cannot lie inside a
// string (quotes in strings are escaped), so "{" opens an object keyed "id", and only a group,
// not a file, ends in "]}". That is how the text of a group JSON.parse must read is found.
import type { DuplicateGroup, FileInfo } from "../../shared/records";

// The characters after which a string's raw text is not its value (an escape) or not JSON at all.
const SPECIAL = /[\x00-\x1f\\]/g;

// Above this many digits, n * 10 + d may no longer be exact; Number() rounds as JSON.parse does.
const EXACT_DIGITS = 15;

const BOUNDARY = ']},{"id":"';
const GROUP_START = '{"id":"';

const QUOTE = 34;

// The fields whose last value is kept, with where its text lies in this text: values that repeat
// within a group.
const ID = 0;
const NAME = 1;
const PATH = 2;
// The fields whose last value is kept, wherever it came from: values that repeat across groups.
const SIZE_MATCHES = 0;
const MATCH_PERCENTAGE = 1;
const COMPARISON_METHOD = 2;
const FORMATTED_TOTAL_SIZE = 3;
const FORMATTED_SIZE = 4;
const EXTENSION = 5;
const COMMA = 44;
const ZERO = 48;
const NINE = 57;

export class GroupReader {
  /** Where the last group read ends (after its "}"). */
  end = 0;
  private at = 0;
  // The first special character at or after the group being read (Infinity: none).
  private special = -1;

  // Where the text of the last string sliced begins and ends.
  private open = 0;
  private close = 0;
  // The last value of each field that repeats across groups.
  private readonly last: string[] = ["", "", "", "", "", ""];
  // The last value of each field that repeats within a group, and where its text lies.
  private readonly near: string[] = ["", "", ""];
  private readonly nearOpen: number[] = [0, 0, 0];
  private readonly nearClose: number[] = [0, 0, 0];

  constructor(private readonly text: string) {}

  /**
   * The group whose text begins at `start` (its "{") in a list of groups whose "]" is at `limit`,
   * as JSON.parse reads it; null when no object keyed "id" first begins there or its text is no
   * JSON. On success `end` is after the group's "}", at the comma before the next one or at `limit`.
   */
  read(start: number, limit: number): DuplicateGroup | null {
    if (this.special < start) {
      SPECIAL.lastIndex = start;
      this.special = SPECIAL.exec(this.text) ? SPECIAL.lastIndex - 1 : Infinity;
    }
    this.at = start;
    const group = this.group();
    if (group && (this.at === limit || (this.at < limit && this.text.charCodeAt(this.at) === COMMA))) {
      this.end = this.at;
      return group;
    }
    return this.parse(start, limit);
  }

  private parse(start: number, limit: number): DuplicateGroup | null {
    if (!this.text.startsWith(GROUP_START, start)) return null;
    const cut = this.text.indexOf(BOUNDARY, start);
    const end = cut === -1 || cut >= limit ? limit : cut + 2;
    let group: unknown;
    try {
      group = JSON.parse(this.text.slice(start, end));
    } catch {
      return null;
    }
    // A text that reads as one object is exactly the value that starts here.
    if (group === null || typeof group !== "object" || Array.isArray(group)) return null;
    this.end = end;
    return group as DuplicateGroup;
  }

  private group(): DuplicateGroup | null {
    const id = this.field('{"id":');
    if (id === undefined) return null;
    const group_name = this.same(',"group_name":', NAME);
    if (group_name === undefined) return null;
    const size_matches = this.repeated(',"size_matches":', SIZE_MATCHES);
    if (size_matches === undefined) return null;
    const match_percentage = this.repeated(',"match_percentage":', MATCH_PERCENTAGE);
    if (match_percentage === undefined) return null;
    const comparison_method = this.repeated(',"comparison_method":', COMPARISON_METHOD);
    if (comparison_method === undefined) return null;
    const total_size = this.number(',"total_size":');
    if (total_size === undefined) return null;
    const formatted_total_size = this.repeated(',"formatted_total_size":', FORMATTED_TOTAL_SIZE);
    if (formatted_total_size === undefined || !this.literal(',"files":[')) return null;
    const files: FileInfo[] = [];
    if (!this.literal("]")) {
      for (;;) {
        const file = this.file();
        if (!file) return null;
        files.push(file);
        if (this.literal("]")) break;
        if (!this.literal(",")) return null;
      }
    }
    if (!this.literal("}")) return null;
    return { id, group_name, size_matches, match_percentage, comparison_method, total_size, formatted_total_size, files };
  }

  private file(): FileInfo | null {
    const id = this.same('{"id":', ID);
    if (id === undefined) return null;
    const name = this.same(',"name":', NAME);
    if (name === undefined) return null;
    const path = this.same(',"path":', PATH);
    if (path === undefined) return null;
    const full_path = this.same(',"full_path":', ID);
    if (full_path === undefined) return null;
    const size = this.number(',"size":');
    if (size === undefined) return null;
    const formatted_size = this.repeated(',"formatted_size":', FORMATTED_SIZE);
    if (formatted_size === undefined) return null;
    const extension = this.repeated(',"extension":', EXTENSION);
    if (extension === undefined || !this.literal("}")) return null;
    return { id, name, path, full_path, size, formatted_size, extension };
  }

  private literal(text: string): boolean {
    if (!this.text.startsWith(text, this.at)) return false;
    this.at += text.length;
    return true;
  }

  /** The string after `key`: the last value of field `index` again when its text is the same. */
  private repeated(key: string, index: number): string | undefined {
    const last = this.last[index]!;
    const start = this.at + key.length + 1;
    const text = this.text;
    if (text.startsWith(key, this.at) && text.charCodeAt(start - 1) === QUOTE && text.charCodeAt(start + last.length) === QUOTE && text.startsWith(last, start)) {
      this.at = start + last.length + 1;
      return last;
    }
    const value = this.field(key);
    if (value !== undefined) this.last[index] = value;
    return value;
  }

  /**
   * The string after `key`: the last value of `slot` again when its text is the same, compared
   * in place so that no string is made for the comparison. A text equal to a value read earlier
   * holds no escape either, so its next quote ends it.
   */
  private same(key: string, slot: number): string | undefined {
    const text = this.text;
    const start = this.at + key.length + 1;
    const open = this.nearOpen[slot]!;
    const length = this.nearClose[slot]! - open;
    if (text.startsWith(key, this.at) && text.charCodeAt(start - 1) === QUOTE && text.charCodeAt(start + length) === QUOTE) {
      let i = 0;
      while (i < length && text.charCodeAt(open + i) === text.charCodeAt(start + i)) i++;
      if (i === length) {
        this.at = start + length + 1;
        return this.near[slot]!;
      }
    }
    const value = this.field(key);
    if (value !== undefined) {
      this.near[slot] = value;
      this.nearOpen[slot] = this.open;
      this.nearClose[slot] = this.close;
    }
    return value;
  }

  /** The string after `key`, or undefined. */
  private field(key: string): string | undefined {
    if (!this.literal(key) || this.text.charCodeAt(this.at) !== QUOTE) return undefined;
    const open = this.at + 1;
    const close = this.text.indexOf('"', open);
    // A special character before the closing quote lies in this string: everything before it
    // in the group was read as literal keys, plain strings and digits.
    if (close === -1 || close > this.special) return undefined;
    this.at = close + 1;
    this.open = open;
    this.close = close;
    return this.text.slice(open, close);
  }

  /** The number after `key` when it is plain digits as JSON writes them, or undefined. */
  private number(key: string): number | undefined {
    if (!this.literal(key)) return undefined;
    const first = this.at;
    let value = 0;
    let c = this.text.charCodeAt(first);
    while (c >= ZERO && c <= NINE) {
      value = value * 10 + (c - ZERO);
      c = this.text.charCodeAt(++this.at);
    }
    const digits = this.at - first;
    if (digits === 0 || (digits > 1 && this.text.charCodeAt(first) === ZERO)) return undefined;
    return digits > EXACT_DIGITS ? Number(this.text.slice(first, this.at)) : value;
  }
}
