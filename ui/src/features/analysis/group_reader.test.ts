import { describe, expect, it } from "vitest";
import type { DuplicateGroup } from "../../shared/records";
import { group } from "../../test_support/groups";
import { readAnswer, readBatch } from "./absorb";

// Batch texts laid out as the program writes them (JSON.stringify writes these records the same
// way), with the strings and numbers the program can send, and texts of other shapes.
const named = (id: string, name: string, path = "/t"): DuplicateGroup => {
  const g = group(id, [7, 7], path);
  g.group_name = name;
  g.files[0]!.name = name;
  return g;
};
const list = (...groups: DuplicateGroup[]) => JSON.stringify(groups);
// Values that repeat the one before them in their field, or nearly: equal, one longer or shorter,
// the same length with another last character.
const near = ["same", "same", "samf", "sam", "same", "samee", ""];
const repeating = near.map((value, i) => {
  const g = group(String(i + 1), [i % 2, i % 2, 9], `/p/${value}`);
  g.group_name = value;
  g.size_matches = `${value} ITEMS`;
  g.formatted_total_size = value;
  g.files.forEach((f, k) => {
    f.name = near[(i + k) % near.length]!;
    f.path = near[(i + 2 * k) % near.length]!;
    f.formatted_size = value;
    f.extension = near[(i + 3 * k) % near.length]!;
  });
  return g;
});
const plain = list(group("1", [1, 1]), group("2", [2, 2, 2]));
const sized = (n: string) => plain.replace('"total_size":0', `"total_size":${n}`);

const cases: [string, string][] = [
  ["plain groups", plain],
  ["a group without files", list({ ...group("1", []), files: [] })],
  ["values that repeat, or nearly", list(...repeating)],
  ["empty strings", list({ ...group("", [0]), group_name: "", size_matches: "", match_percentage: "", comparison_method: "", formatted_total_size: "" })],
  ["escaped quotes", list(named('a"b', 'n","path":"fake'))],
  ["a backslash before the closing quote", list(named("a\\", "b\\\\"), group("2", [2]))],
  ["escapes of every kind", list(named("\n\t\r\b\f\u0001\u001f", "\u00e9\\u0041"))],
  ["non-ASCII and two-unit characters", list(named("é🦊", "日本語 🦊", "/tmp/ж"))],
  ["a lone surrogate in the raw text", list(named("x", "y")).replace('"name":"y"', '"name":"\ud83d"')],
  ["a raw control character", list(named("x", "y")).replace('"name":"y"', '"name":"a\u0001b"')],
  ["the group boundary inside a name", list(named("1", ']},{"id":"2'), group("3", [3]))],
  ["numbers up to 15 digits", sized("999999999999999")],
  ["numbers past exact doubles", sized("9007199254740993")],
  ["the largest u64", sized("18446744073709551615")],
  ["zero", sized("0")],
  ["a leading zero", sized("012")],
  ["a fraction", sized("1.5")],
  ["an exponent", sized("1e3")],
  ["a negative number", sized("-1")],
  ["a number as text", plain.replace('"total_size":0', '"total_size":"0"')],
  ["an unexpected key", plain.replace('"group_name"', '"extra":1,"group_name"')],
  ["keys in another order", plain.replace('"size_matches":"2 ITEMS","match_percentage":"100%"', '"match_percentage":"100%","size_matches":"2 ITEMS"')],
  ["a missing key", plain.replace(',"extension":""', "")],
  ["a key after the files", plain.replace(']},{"id":"2"', '],"more":true},{"id":"2"')],
  ["white space", plain.replace('"id":"2"', ' "id" : "2"')],
  ["a trailing character", `${plain} `],
  ["a trailing comma", `${plain.slice(0, -1)},]`],
  ["not a list", plain.slice(1, -1)],
  ["an empty list", "[]"],
  ["a list of other values", "[1,2]"],
];
for (const cut of [1, 9, 40, 200, plain.length - 2, plain.length - 1]) cases.push([`a text cut at ${cut}`, plain.slice(0, cut)]);

/** What JSON.parse gives, with its keys in order, or its failure. */
const expected = (text: string) => {
  try {
    return { value: JSON.stringify(JSON.parse(text)) };
  } catch {
    return { fails: true };
  }
};

describe("reading groups", () => {
  it.each(cases)("reads %s as JSON.parse does", async (_, text) => {
    const want = expected(text);
    let got: unknown;
    try {
      const read = readBatch(text);
      got = { value: JSON.stringify(read.groups) };
      // Each group's place in the text holds exactly that group.
      if (read.starts) read.groups.forEach((g, i) => expect(JSON.parse(text.slice(read.starts![i], read.ends![i]))).toEqual(g));
    } catch {
      got = { fails: true };
    }
    expect(got).toEqual(want);

    // The same groups in an answer's text.
    const answer = `{"groups":${text},"skipped_files":["/s"]}`;
    const whole = expected(answer);
    const result = await readAnswer(answer, () => null, () => true).then(
      (r) => ({ value: JSON.stringify(r) }),
      () => ({ fails: true }),
    );
    expect(result).toEqual(whole);
  });
});
