// Turns the page's text area into a read-only code view with line numbers, in the mode the area names.
//
// Chromium recomputes a text area's value from all of its text each time the parser appends a piece, which
// makes a large file quadratic; once a script has set the area's value, appended text leaves it alone. So
// the area ("code-area") sets its value when the parser makes it, before its text, and the editor takes the
// area's text when the page has been read (its text content: the default value drops a leading newline that
// belongs to the file).
(function () {
  if (window.customElements && !window.customElements.get('code-area')) {
    window.customElements.define('code-area', class extends HTMLTextAreaElement {
      constructor() {
        super();
        this.value = '';
      }
    }, {extends: 'textarea'});
  }

  document.addEventListener('DOMContentLoaded', function () {
    var area = document.getElementById('code');
    if (!area) {
      return;
    }
    area.value = area.textContent;
    if (typeof CodeMirror === 'undefined') {
      area.style.display = 'block'; // the bare text, without the editor
      return;
    }
    window.editor = CodeMirror.fromTextArea(area, {
      mode: area.getAttribute('data-mode'),
      readOnly: true,
      lineNumbers: true,
      lineWrapping: false,
      viewportMargin: 10
    });
  });
})();
