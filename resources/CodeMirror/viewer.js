// Turns the page's text area into a read-only code view with line numbers, in the mode the area names.
(function () {
  var area = document.getElementById('code');
  if (!area || typeof CodeMirror === 'undefined') {
    return;
  }
  window.editor = CodeMirror.fromTextArea(area, {
    mode: area.getAttribute('data-mode'),
    readOnly: true,
    lineNumbers: true,
    lineWrapping: false,
    viewportMargin: 10
  });
})();
