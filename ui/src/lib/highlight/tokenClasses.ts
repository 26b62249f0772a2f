// Syntax colours as shared classes rather than inline styles. The browser computes the style
// of an element with an inline style from scratch, while spans with the same classes under
// the same parent share that work; on a screen of coloured code the difference is most of
// the style time of the frame in which the colours arrive.

const classes = new Map<string, string | null>();
let sheet: CSSStyleSheet | null | undefined;

// Theme colours are hex; anything else is left uncoloured rather than written into a rule.
const HEX_COLOUR = /^#[0-9a-fA-F]{3,8}$/;

function rules(): CSSStyleSheet | null {
  if (sheet === undefined) {
    const element = document.createElement("style");
    element.dataset.korvane = "token-colours";
    document.head.appendChild(element);
    sheet = element.sheet;
  }
  return sheet;
}

/** The class that draws a token's colour and font style, or undefined for plain text. */
export function tokenClass(color: string, fontStyle: number): string | undefined {
  const key = `${color}|${fontStyle & 3}`;
  let name = classes.get(key);
  if (name === undefined) {
    const decls = [];
    if (HEX_COLOUR.test(color)) decls.push(`color:${color}`);
    if (fontStyle & 1) decls.push("font-style:italic");
    if (fontStyle & 2) decls.push("font-weight:bold");
    name = null;
    const target = decls.length > 0 ? rules() : null;
    if (target) {
      name = `hl-${classes.size}`;
      target.insertRule(`.${name}{${decls.join(";")}}`, target.cssRules.length);
    }
    classes.set(key, name);
  }
  return name ?? undefined;
}
