// Packs folders into one content container:
//   zorvane-vfspack [--hidden] <container> [<folder> <path in container>]...
// A folder that does not exist is skipped, so optional content (skins not made yet)
// packs to a container without it.
#include "tools/vfspack/VfsContainerWriter.h"

#include <QDir>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    VfsContainerWriter::Kind kind = VfsContainerWriter::Kind::Plain;
    if (!args.isEmpty() && args.first() == QLatin1String("--hidden")) {
        kind = VfsContainerWriter::Kind::Hidden;
        args.removeFirst();
    }
    if (args.isEmpty() || args.size() % 2 != 1) {
        std::fprintf(stderr, "usage: zorvane-vfspack [--hidden] <container> [<folder> <path in container>]...\n");
        return 2;
    }
    VfsContainerWriter writer;
    for (int i = 1; i < args.size(); i += 2) {
        if (!QDir(args.at(i)).exists())
            continue;
        if (!writer.addTree(args.at(i), args.at(i + 1))) {
            std::fprintf(stderr, "zorvane-vfspack: cannot pack %s as %s\n", qPrintable(args.at(i)),
                         qPrintable(args.at(i + 1)));
            return 1;
        }
    }
    if (!writer.write(args.first(), kind)) {
        std::fprintf(stderr, "zorvane-vfspack: cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}
