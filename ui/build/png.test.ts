import { inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { crc32, encodePng } from "./png";
import { makeLogoPng, makeSplashSvg } from "./brand_pictures";

function readChunks(png: Buffer): { type: string; data: Buffer; crcOk: boolean }[] {
  const chunks = [];
  let at = 8;
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const type = png.toString("ascii", at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + len);
    const crc = png.readUInt32BE(at + 8 + len);
    chunks.push({ type, data, crcOk: crc === crc32(png.subarray(at + 4, at + 8 + len)) });
    at += 12 + len;
  }
  return chunks;
}

describe("PNG writer", () => {
  it("matches the CRC-32 check value", () => {
    expect(crc32(new TextEncoder().encode("123456789"))).toBe(0xcbf43926);
  });

  it("round-trips pixels through IHDR and IDAT", () => {
    const px = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24]);
    const png = encodePng(3, 2, px);
    const chunks = readChunks(png);
    expect(chunks.map((c) => c.type)).toEqual(["IHDR", "IDAT", "IEND"]);
    expect(chunks.every((c) => c.crcOk)).toBe(true);
    const raw = inflateSync(chunks[1]!.data);
    expect([...raw]).toEqual([0, ...px.subarray(0, 12), 0, ...px.subarray(12)]);
  });

  it("refuses a pixel count that does not match the size", () => {
    expect(() => encodePng(2, 2, new Uint8Array(15))).toThrow();
  });

  it("draws the logo as a 1080 x 1080 RGBA picture and the splash at 480 x 269", () => {
    const ihdr = readChunks(makeLogoPng())[0]!.data;
    expect([ihdr.readUInt32BE(0), ihdr.readUInt32BE(4), ihdr[8], ihdr[9]]).toEqual([1080, 1080, 8, 6]);
    const svg = makeSplashSvg();
    expect(svg).toMatch(/^<svg [^>]*width="480" height="269"/);
    expect(svg).toContain("data:image/png;base64,");
  });
});
