// The outside addresses and the maker's lines that the dialogs show. They are opened through
// the system (the page itself never loads them).

export const PRODUCT_PAGE_URL = "https://www.quillmoor.com/twinsift";
export const MAKER_SITE_URL = "https://www.quillmoor.com";
export const BLOG_URL = "https://blog.quillmoor.com";
export const ONLINE_GUIDE_URL = "https://www.quillmoor.com/twinsift/help";
export const SUPPORT_MAIL = "support@quillmoor.com";

export const MAKER_NAME = "Quillmoor";
export const MAKER_TAGLINE = "Small tools that keep your files in order.";
export const MAKER_CREDIT = "Made by Quillmoor";
export const MAKER_COPYRIGHT = "© 2026 Quillmoor. All rights reserved.";
export const PRODUCT_VERSION = "1.0.0";

/** Shows a display address without its scheme ("www.quillmoor.com"). */
export function displayAddress(url: string): string {
  return url.replace(/^https?:\/\//, "");
}
