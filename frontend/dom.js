// Small helpers to build the page from data. Texts always go in as textContent, never
// as markup, so nothing that comes from a file, a platform or a peer becomes HTML.

// el("button", {class: "primary", onclick: f}, "Save") -> <button class="primary">Save</button>
// Properties: "class", "text", "dataset" (an object), "on<event>" handlers, attributes
// for everything else (false and null leave the attribute out). Children: nodes or
// strings (as text).
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else if (key === "dataset") Object.assign(node.dataset, value);
    else if (key.startsWith("on") && typeof value === "function") node.addEventListener(key.slice(2), value);
    else if (key === "value" || key === "checked" || key === "selected") node[key] = value;
    else node.setAttribute(key, value === true ? "" : String(value));
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

// Replaces every child of `node`.
export function fill(node, ...children) {
  node.replaceChildren();
  append(node, children);
  return node;
}

export function byId(id) {
  const node = document.getElementById(id);
  if (!node) throw new Error(`the page has no element #${id}`);
  return node;
}

// A labelled form control: <label><span>Title</span><input ...></label>.
export function field(label, control) {
  return el("label", { class: "field" }, el("span", { text: label }), control);
}
