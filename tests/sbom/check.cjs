// SPDX-FileCopyrightText: 2026 the yeshello authors
// SPDX-License-Identifier: MIT

// Checks a release's CycloneDX SBOM, offline:
//   NODE_PATH=<where install.py put package-lock.json's packages> node check.cjs SBOM
//     --binary NAME=PATH... --system JSON [--purl-rows FILE]
// against CycloneDX's own JSON schema (which ships with the library), and
// for what the schema leaves out: purls in ECMA-427's canonical form that
// read back as Debian spells each package (also for FILE's rows, JSON
// [{purl, name, version, qualifiers}], which have what the SBOM may not: an
// epoch, a ~), SPDX expressions, unique bom-refs, dependencies that name
// known refs, the SHA-256 of each shipped binary, each Debian package's
// version as installed here, and what scanners match Debian's advisories
// by. The system is the Debian release as the release's own inventory.py
// reads it: JSON {id, version, suite, distro, cpe}, cpe null where the
// release has no version (testing, unstable).
'use strict'
const { readFileSync } = require('node:fs')
const { createHash } = require('node:crypto')
const { execFileSync } = require('node:child_process')
const { Validation } = require('@cyclonedx/cyclonedx-library')
const { PackageURL } = require('packageurl-js')
const parseSpdx = require('spdx-expression-parse')

async function main () {
  const [sbomPath, ...rest] = process.argv.slice(2)
  const binaries = {}
  let rows = []
  let release = null
  for (let i = 0; i < rest.length; i += 2) {
    if (rest[i] === '--purl-rows') {
      rows = JSON.parse(readFileSync(rest[i + 1], 'utf8'))
      continue
    }
    if (rest[i] === '--system') {
      release = JSON.parse(rest[i + 1])
      continue
    }
    if (rest[i] !== '--binary') throw new Error(`unknown argument ${rest[i]}`)
    const [name, path] = rest[i + 1].split(/=(.*)/s)
    binaries[name] = path
}

  if (release === null) throw new Error('give the Debian release with --system')
  const text = readFileSync(sbomPath, 'utf8')
  const bom = JSON.parse(text)
  const faults = []

  const schemaErrors = await new Validation.JsonStrictValidator('1.5').validate(text)
  if (schemaErrors !== null) faults.push(`not valid CycloneDX 1.5: ${JSON.stringify(schemaErrors)}`)

  const components = [bom.metadata.component, ...bom.components]
  const refs = components.map(c => c['bom-ref'])
  for (const ref of new Set(refs)) {
    if (refs.filter(r => r === ref).length > 1) faults.push(`bom-ref ${ref} is not unique`)
}
  for (const dependency of bom.dependencies) {
    for (const ref of [dependency.ref, ...(dependency.dependsOn ?? [])]) {
      if (!refs.includes(ref)) faults.push(`dependency names unknown ref ${ref}`)
    }
}

  // What is whose: every component has an identifier, no dependency list
  // claims a package depends on nothing, and compositions say how complete
  // the SBOM is.
  for (const component of components) {
    if (!component.purl && !component.cpe) faults.push(`${component.name} has no purl or CPE`)
  }
  for (const dependency of bom.dependencies) {
    if (dependency.dependsOn?.length === 0) faults.push(`${dependency.ref} is said to depend on nothing`)
  }
  if (!bom.compositions?.some(c => c.aggregate === 'complete')) faults.push('no composition says what is complete')

  for (const component of components) {
    for (const license of component.licenses ?? []) {
      const expression = license.expression ?? license.license?.id
      try {
        parseSpdx(expression)
      } catch (error) {
        faults.push(`${component.name}: ${expression} is not an SPDX expression`)
      }
    }
    if (component.type !== 'library') continue
    let purl
    try {
      purl = PackageURL.fromString(component.purl)
    } catch (error) {
      faults.push(`${component.name}: bad purl ${component.purl}: ${error.message}`)
      continue
    }
    if (purl.type !== 'deb' || purl.name !== component.name || purl.version !== component.version) {
      faults.push(`${component.name}: purl ${component.purl} does not name it`)
    }
    if (!component.supplier?.contact?.[0]?.email || /[<>]/.test(component.supplier.name)) {
      faults.push(`${component.name}: its supplier is ${JSON.stringify(component.supplier)}, not a name and a contact`)
    }
    const files = component.properties.find(p => p.name === 'linked-files').value.split(' ')
    for (const path of files) {
      const listed = component.components?.find(f => f.name === path)?.hashes?.find(h => h.alg === 'SHA-256')?.content
      const hash = createHash('sha256').update(readFileSync(path)).digest('hex')
      if (listed !== hash) faults.push(`${component.name}: ${path} has SHA-256 ${listed}, but is ${hash}`)
    }
    const installed = execFileSync('dpkg-query', ['-W', '-f=${Version}', component.name]).toString()
    if (installed !== component.version) {
      faults.push(`${component.name}: version ${component.version}, installed ${installed}`)
    }
}

  // What scanners and NTIA's minimum elements need: who made the SBOM and
  // with what, the program's supplier and identifier, the system the
  // Debian packages belong to, and each package's source.
  const meta = bom.metadata
  if (!meta.authors?.length) faults.push('metadata names no authors')
  if (!meta.tools?.components?.length) faults.push('metadata names no tools')
  const program = meta.component
  if (program.purl !== `pkg:generic/yeshello@${program.version}`) faults.push(`the program's purl is ${program.purl}`)
  if (!program.supplier?.name) faults.push('the program has no supplier')
  const system = bom.components.filter(c => c.type === 'operating-system')
  const systemVersion = release.version || release.suite
  if (system.length !== 1 || system[0].name !== release.id || system[0].version !== systemVersion) {
    faults.push(`the operating-system component is ${JSON.stringify(system)}, not ${release.id} ${systemVersion}`)
  }
  const linked = bom.components.filter(c => c.type === 'library').map(c => c['bom-ref'])
  const owned = bom.dependencies.find(d => d.ref === system[0]?.['bom-ref'])?.dependsOn ?? []
  if (JSON.stringify([...owned].sort()) !== JSON.stringify([...linked].sort())) {
    faults.push(`the operating system's dependencies are ${owned}, not its packages ${linked}`)
  }
  // A license of a package's own (a LicenseRef) carries its name and text,
  // and every package names the copyright its copyright file states. Some
  // licenses each package's copyright file gives what is linked: MinGW-w64's
  // gdtoa by its folder, which only the debugging information's paths match.
  const derived = { glibc: ['LGPL-2.1-or-later'], 'mingw-w64': ['ZPL-2.1', 'LicenseRef-mingw-w64-Lucent'] }
  for (const component of bom.components.filter(c => c.type === 'library')) {
    const purl = PackageURL.fromString(component.purl)
    const [source, version] = component.properties.find(p => p.name === 'debian:source').value.split(' ')
    if (purl.qualifiers?.upstream !== `${source}@${version}`) {
      faults.push(`${component.name}: purl ${component.purl} has no upstream=${source}@${version}`)
    }
    if (purl.qualifiers?.distro !== release.distro) {
      faults.push(`${component.name}: purl ${component.purl} has no distro=${release.distro}`)
    }
    const expression = component.licenses.map(l => l.expression).join(' ')
    const texts = component.evidence?.licenses ?? []
    for (const id of expression.split(/[ ()]+/).filter(id => id.startsWith('LicenseRef-'))) {
      if (!texts.some(l => l.license.name === id && l.license.text?.content?.trim())) {
        faults.push(`${component.name}: ${id} has no text`)
      }
    }
    if (!component.evidence?.copyright?.length) faults.push(`${component.name}: no copyright`)
    for (const id of derived[source] ?? []) {
      if (!expression.split(/[ ()]+/).includes(id)) faults.push(`${component.name}: ${expression} lacks ${id}`)
    }
  }

  for (const [name, path] of Object.entries(binaries)) {
    const component = bom.components.find(c => c['bom-ref'] === `yeshello-${name}`)
    const hash = createHash('sha256').update(readFileSync(path)).digest('hex')
    const listed = component?.hashes?.find(h => h.alg === 'SHA-256')?.content
    if (listed !== hash) faults.push(`${name}: SHA-256 ${listed}, but ${path} is ${hash}`)
}

  // ECMA-427's canonical form: nothing but A-Z a-z 0-9 . - _ ~ and
  // percent-encodings, with : / @ ? = & # as separators; read back by a
  // maintained library, each part is exactly what was put in.
  const canonical = /^pkg:[a-z]+\/(?:[A-Za-z0-9._~:\/@?=&#-]|%[0-9A-F]{2})+$/
  for (const purl of components.map(c => c.purl).filter(Boolean).concat(rows.map(r => r.purl))) {
    if (!canonical.test(purl)) faults.push(`${purl} is not in canonical form`)
  }
  for (const row of rows) {
    const purl = PackageURL.fromString(row.purl)
    const back = { name: purl.name, version: purl.version, qualifiers: { ...purl.qualifiers } }
    const wanted = { name: row.name, version: row.version, qualifiers: row.qualifiers }
    if (JSON.stringify(back) !== JSON.stringify(wanted)) {
      faults.push(`${row.purl} reads back as ${JSON.stringify(back)}, not ${JSON.stringify(wanted)}`)
    }
  }
  // The system: who supplies it, and NVD's name for it.
  const cpe = release.cpe ?? undefined
  if (system[0]?.supplier?.name !== 'Debian' || system[0]?.cpe !== cpe) {
    faults.push(`the operating system's supplier is ${JSON.stringify(system[0]?.supplier)} and its CPE ${system[0]?.cpe}, not Debian and ${cpe}`)
  }

  for (const fault of faults) console.error(`${sbomPath}: ${fault}`)
  return faults.length ? 1 : 0
}

main().then(status => process.exit(status), error => { console.error(error); process.exit(2) })
