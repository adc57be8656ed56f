// The fakes' tables of operations, by position of the host contract.
#pragma once

namespace pendrel::test {

void* const* hostTable();
void* const* editorHostTable();
void* const* buttonTable();
void* const* labelTable();

} // namespace pendrel::test
