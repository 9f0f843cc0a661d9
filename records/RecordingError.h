#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

/// An error whose text is one complete sentence meant for the user.
/// Every failure of our own making is one of these; what() is the message in UTF-8.
class RecordingError : public std::runtime_error
{
public:
    explicit RecordingError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    QString message() const { return m_message; }

private:
    QString m_message;
};

/// Turns any caught error into the text shown to the user.
inline QString errorText(const std::exception &error)
{
    if (auto recording = dynamic_cast<const RecordingError *>(&error))
        return recording->message();
    return QString::fromUtf8(error.what());
}

/// The same for a failure caught as an exception_ptr (as a coroutine keeps it).
inline QString errorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return errorText(error);
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}
