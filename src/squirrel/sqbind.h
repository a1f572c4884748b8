// The binding library's shared header: held script values and errors, class tags and
// registry, binders and call thunks, function handles and VM functions.
#pragma once
#include "squirrel/sqObject.h"
#include "squirrel/sqClassBind.h"
#include "squirrel/sqThunks.h"
#include "squirrel/sqFunc.h"
#include "squirrel/sqVM.h"
