#!/bin/sh
# Made once, and committed: cafe.doc, a small Word 97 file whose text has accented letters. Nothing smaller
# than LibreOffice writes Word files, and the tests need only the file, so LibreOffice is no dependency.
#   apt-get install --no-install-recommends libreoffice-writer-nogui
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/cafe.txt" <<'TEXT'
Café crème

A small Word document made for the document viewer's tests.
It holds a few paragraphs of plain text, so that the converter has enough to read: the café on the corner serves a crème brûlée, and the menu is written in French.
The last line ends here.
TEXT
HOME="$work/home" soffice --headless --infilter="Text (encoded):UTF8,LF,,," --convert-to doc --outdir "$work" "$work/cafe.txt"
cp "$work/cafe.doc" cafe.doc
