/**
 * The "▼" of a menu button, upside down while its menu is open. The open state is drawn as "▲"
 * rather than by turning the "▼" around its box: the box's centre is not the glyph's, and the
 * turned glyph sat below the text line.
 */
export function MenuArrow({ open }: { open: boolean }) {
  return <span aria-hidden="true">{open ? "▲" : "▼"}</span>;
}
