// Writes the desktop entry and the shared-MIME-info file of the desktop
// program into a folder, with one file type for every map format the program
// reads (from the format table): desktop_files OUTDIR
#include <cstdio>
#include <fstream>
#include <string>

#include "io/formats.h"

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is accepted. Anything else is a usage error with
  // status 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Collects each readable format's MIME type followed by a semicolon, the list form the MimeType
  // key takes; for example, two formats give "a;b;".
  std::string mimeTypes;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const tavrel::MapFormat& f : tavrel::MapFormats()) {
    // Formats the program cannot read get no MIME type, so neither file claims them.
    if (!f.read) continue;
    const std::string type(f.mimeType);
    mimeTypes += type + ";";
    xml += "  <mime-type type=\"" + type + "\">\n";
    xml += "    <comment>" + std::string(f.description) + "</comment>\n";
    // Text formats are declared subclasses of text/plain; the others get the generic file icon
    // instead.
    xml += f.text ? "    <sub-class-of type=\"text/plain\"/>\n"
                  : "    <generic-icon name=\"application-x-generic\"/>\n";
    xml += "    <glob pattern=\"*." + std::string(f.extension) + "\"/>\n";
    xml += "  </mime-type>\n";
  }
  xml += "</mime-info>\n";
  const std::string desktop =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tavrel\n"
      "GenericName=EBSD grain boundaries\n"
      "Comment=Detect the grains of an EBSD map and mark their boundaries\n"
      "Exec=tavrel %f\n"
      "Icon=tavrel\n"
      "Terminal=false\n"
      "Categories=Science;Physics;\n"
      "MimeType=" +
      mimeTypes +
      "\n"
      "Keywords=EBSD;grain;boundary;orientation;map;\n"
      "Actions=view;\n"
      "\n"
      "[Desktop Action view]\n"
      "Name=View map\n"
      "Exec=tavrel --view %f\n";
  for (const auto& [name, text] :
       {std::pair{"/tavrel.desktop", desktop}, std::pair{"/tavrel-mime.xml", xml}}) {
    // Binary mode writes the newlines exactly as built, and trunc replaces any earlier file of
    // that name.
    std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open also leaves the stream failed, so flush reports it like a failed write; the
    // remaining file is then not written.
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name);
      return 1;
    }
  }
  return 0;
}
