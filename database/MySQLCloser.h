// Closing a connection on every path out of a scope.
#pragma once

#include "database/MySQLOperation.h"

// Closes the operation's connection, when one is open, as the scope ends.
class CMySQLCloser {
public:
    explicit CMySQLCloser(CMySQLOperation& op) : m_op(op) {}
    ~CMySQLCloser() {
        if (m_op.m_mysql)
            m_op.close();
    }
    CMySQLCloser(const CMySQLCloser&) = delete;
    CMySQLCloser& operator=(const CMySQLCloser&) = delete;

private:
    CMySQLOperation& m_op;
};
