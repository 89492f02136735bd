import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { makeLogoPng, makeSplashSvg } from "./ui/build/brand_pictures.ts";
import { readReportFont, REPORT_FONT_SOURCES } from "./ui/build/report_fonts.ts";

const uiRoot = fileURLToPath(new URL("./ui", import.meta.url));

// The splash page must reach the program byte for byte: the platform hashes its one inline
// script into the content security policy and fills the style nonce placeholder itself, so the
// page is emitted verbatim instead of going through Vite's HTML pipeline. The brand pictures are
// drawn here rather than kept as binary files in the tree, and the report's fonts are taken from
// their Debian packages.
function pagesAndPictures(): Plugin {
  return {
    name: "twinsift-pages-and-pictures",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "splash.html", source: readFileSync(`${uiRoot}/splash.html`, "utf8") });
      this.emitFile({ type: "asset", fileName: "logo.png", source: makeLogoPng() });
      this.emitFile({ type: "asset", fileName: "splash.svg", source: makeSplashSvg() });
      for (const file of Object.keys(REPORT_FONT_SOURCES)) this.emitFile({ type: "asset", fileName: `fonts/${file}`, source: readReportFont(file) });
    },
  };
}

export default defineConfig({
  root: uiRoot,
  base: "/",
  // Keep Vite's and Vitest's caches with the installed packages, out of the page sources.
  cacheDir: "../node_modules/.vite",
  plugins: [react(), tailwindcss(), pagesAndPictures()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // Everything the main page needs lives in its one module; there is nothing to preload and
    // the web view supports module preloading natively.
    modulePreload: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    rolldownOptions: {
      input: { index: `${uiRoot}/index.html` },
    },
  },
  test: {
    root: uiRoot,
    include: ["src/**/*.test.ts", "build/**/*.test.ts"],
    environment: "node",
  },
});
