// pipeline — the registration of one scan: take the scan out of the scan box and recognise its
// site, cut the certificate's fields out of the fetched page, and name the source of each ledger
// column. Pure text work over the site rules and the toolkit interface; no failure is raised:
// missing markers give empty fields, unknown sites an empty rule after a warning box.
#pragma once

#include "pipeline/column_sources.h"
#include "pipeline/field_extraction.h"
#include "pipeline/scan_intake.h"
