/*
 * Turns a failed file operation into a Chinese sentence for the user. The errno overload does most
 * of the wording; the QFileDevice overload hands it errno or, when that is 0, chooses by Qt's
 * error category.
 */
#include "SystemReason.h"

#include <cerrno>
#include <cstring>

QString systemReason(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("磁盘已满。");
    case EDQUOT:
        return QStringLiteral("超出了磁盘配额。");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限。");
    case EROFS:
        return QStringLiteral("磁盘是只读的。");
    case ENOENT:
        return QStringLiteral("目录不存在。");
    case ENOTDIR:
        return QStringLiteral("路径中有一部分不是目录。");
    case EISDIR:
        return QStringLiteral("这是一个目录。");
    case ENXIO:
        return QStringLiteral("它是一个管道或设备，另一端没有程序在接收。");
    case EIO:
        return QStringLiteral("磁盘读写出错。");
    default:
        // An unlisted code keeps its number beside the system's own text, so the failure can still
        // be identified.
        return QStringLiteral("系统错误 %1（%2）。").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString systemReason(const QFileDevice &file)
{
    // QFile keeps the errno of a failed open, read or write in errno until the next call.
    if (errno != 0)
        return systemReason(errno);
    // Two categories are mapped back to an errno value so that both overloads give the same
    // sentence.
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return systemReason(EACCES);
    case QFileDevice::ResourceError:
        return systemReason(ENOSPC);
    case QFileDevice::ReadError:
        return QStringLiteral("读取出错。");
    case QFileDevice::WriteError:
        return QStringLiteral("写入出错。");
    default:
        return QStringLiteral("文件无法打开。");
    }
}
