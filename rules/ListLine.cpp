#include "rules/ListLine.h"

#include "base/Copy.h"

std::string ListLine(const TTermin& t)
{
    const std::string key = t.DateKey();
    std::string line(Copy(key, 9, 2));
    line.append(".").append(Copy(key, 6, 2)).append(".").append(Copy(key, 3, 2));
    return line.append(" ").append(t.Text());
}
