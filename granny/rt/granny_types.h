// Fixed-width types of the model runtime and its forward declarations.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace granny
{

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef float real32;
typedef double real64;
typedef uintptr_t uintaddrx;

struct data_type_definition;
struct variant;
struct file;
struct file_reader;
struct file_writer;
struct pointer_hash;
struct transform;
struct file_info;

} // namespace granny
