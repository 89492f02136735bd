// Our brand pictures, drawn pixel by pixel when the pages are built: the logo (a rounded blue
// tile holding two overlapping sheets, the "twins") and the splash picture around it.
import { encodePng } from "./png.ts";

type Rgba = [number, number, number, number];

/** Signed distance from (x, y) to a rounded rectangle; negative inside. */
function roundedRectDistance(x: number, y: number, cx: number, cy: number, halfW: number, halfH: number, r: number): number {
  const qx = Math.abs(x - cx) - halfW + r;
  const qy = Math.abs(y - cy) - halfH + r;
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - r;
}

/** Coverage of a shape edge at a signed distance, for one pixel of anti-aliasing. */
function coverage(distance: number): number {
  return Math.min(1, Math.max(0, 0.5 - distance));
}

function over(dst: Rgba, src: Rgba, alpha: number): Rgba {
  const a = (src[3] / 255) * alpha;
  const outA = a + (dst[3] / 255) * (1 - a);
  if (outA <= 0) return [0, 0, 0, 0];
  const mix = (s: number, d: number) => (s * a + d * (dst[3] / 255) * (1 - a)) / outA;
  return [mix(src[0], dst[0]), mix(src[1], dst[1]), mix(src[2], dst[2]), outA * 255];
}

function drawLogo(size: number): Uint8Array {
  const out = new Uint8Array(size * size * 4);
  const s = size / 1080;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const px = x + 0.5;
      const py = y + 0.5;
      let c: Rgba = [0, 0, 0, 0];
      // The tile: accent blue running to a lighter blue towards the bottom right.
      const t = (px + py) / (2 * size);
      const tile: Rgba = [0 + 40 * t, 108 + 60 * t, 224 + 20 * t, 255];
      c = over(c, tile, coverage(roundedRectDistance(px, py, size / 2, size / 2, 500 * s, 500 * s, 220 * s)));
      // The back sheet, pale, and the front sheet, white, offset down and right.
      c = over(c, [190, 220, 255, 255], coverage(roundedRectDistance(px, py, 470 * s, 470 * s, 190 * s, 240 * s, 48 * s)));
      c = over(c, [255, 255, 255, 255], coverage(roundedRectDistance(px, py, 610 * s, 610 * s, 190 * s, 240 * s, 48 * s)));
      // Three text lines on the front sheet.
      for (let i = 0; i < 3; i++) {
        const w = i === 2 ? 80 : 120;
        c = over(c, [0, 108, 224, 255], coverage(roundedRectDistance(px, py, (530 + w) * s, (530 + i * 90) * s, w * s, 18 * s, 18 * s)));
      }
      const o = (y * size + x) * 4;
      out[o] = Math.round(c[0]);
      out[o + 1] = Math.round(c[1]);
      out[o + 2] = Math.round(c[2]);
      out[o + 3] = Math.round(c[3]);
    }
  }
  return out;
}

/** "/logo.png": 1080 x 1080 RGBA. Build time only. */
export function makeLogoPng(): Buffer {
  return encodePng(1080, 1080, drawLogo(1080));
}

/** The splash backdrop: a soft vertical gradient card with a rounded outline, 480 x 269. */
function drawSplashBackdrop(w: number, h: number): Uint8Array {
  const out = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const t = y / h;
      const card: Rgba = [255 - 15 * t, 255 - 8 * t, 255, 255];
      const a = coverage(roundedRectDistance(x + 0.5, y + 0.5, w / 2, h / 2, w / 2 - 1, h / 2 - 1, 24));
      const o = (y * w + x) * 4;
      out[o] = Math.round(card[0]);
      out[o + 1] = Math.round(card[1]);
      out[o + 2] = Math.round(card[2]);
      out[o + 3] = Math.round(255 * a);
    }
  }
  return out;
}

/** "/splash.svg": 480 x 269 with the backdrop and the logo embedded as PNG data. Build time only. */
export function makeSplashSvg(): string {
  const backdrop = encodePng(480, 269, drawSplashBackdrop(480, 269)).toString("base64");
  const logo = encodePng(120, 120, drawLogo(120)).toString("base64");
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="480" height="269" viewBox="0 0 480 269">`,
    `<image width="480" height="269" xlink:href="data:image/png;base64,${backdrop}"/>`,
    `<image x="180" y="38" width="120" height="120" xlink:href="data:image/png;base64,${logo}"/>`,
    `<text x="240" y="194" text-anchor="middle" font-family="system-ui, sans-serif" font-size="26" font-weight="700" fill="#253482">Quillmoor <tspan fill="#006ce0">Twinsift</tspan></text>`,
    `<text x="240" y="222" text-anchor="middle" font-family="system-ui, sans-serif" font-size="11" font-weight="700" letter-spacing="2" fill="#666666">FINDING YOUR DUPLICATES…</text>`,
    `</svg>`,
  ].join("");
}
