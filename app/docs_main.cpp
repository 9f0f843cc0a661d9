// Writes norva's manual page and bash completion from its command table, at build time.
// Usage: norva_docs MANUAL COMPLETION VERSION

#include "app/cli/Manual.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

bool write(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: norva_docs MANUAL COMPLETION VERSION\n");
        return 2;
    }
    if (!write(arguments.at(1), cli::manualPage(arguments.at(3))) || !write(arguments.at(2), cli::bashCompletion())) {
        std::fprintf(stderr, "norva_docs: cannot write\n");
        return 1;
    }
    return 0;
}
